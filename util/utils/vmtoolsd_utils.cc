#include "util/utils/vmtoolsd_utils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstring>

#include "glog/glog.h"
#include "util/utils/exec_util.h"

namespace util::utils {

using util::errors::Error;

namespace {

bool Is(const xmlNode* n, const char* local) {
  return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

// The attribute whose local name is given, whatever its namespace.
std::string Attr(const xmlNode* n, const char* local) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char*>(a->name), local) != 0) continue;
    xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
  }
  return "";
}

std::string Text(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

}  // namespace

std::string& KVmtoolsdCmd() {
  static auto* s = new std::string("/usr/bin/vmtoolsd");
  return *s;
}

util::errors::Result<std::shared_ptr<ovf::Result>> parseXmlResult(const std::string& bytes) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "ovfenv.xml",
                                                     nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                                  XML_PARSE_NOWARNING));
  if (!doc) return {nullptr, Error::New("XML syntax error in the OVF environment")};
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !Is(root, "Environment"))
    return {nullptr, Error::New("expected element type <Environment> but have <" +
                                std::string(root ? reinterpret_cast<const char*>(root->name) : "") + ">")};
  auto r = std::make_shared<ovf::Result>();
  for (const xmlNode* s = root->children; s; s = s->next) {
    if (Is(s, "PlatformSection")) {
      for (const xmlNode* c = s->children; c; c = c->next) {
        if (Is(c, "Kind")) r->PlatformSection.Kind = Text(c);
        else if (Is(c, "Version")) r->PlatformSection.Version = Text(c);
        else if (Is(c, "Vendor")) r->PlatformSection.Vendor = Text(c);
        else if (Is(c, "Locale")) r->PlatformSection.Locale = Text(c);
      }
    } else if (Is(s, "PropertySection")) {
      for (const xmlNode* c = s->children; c; c = c->next)
        if (Is(c, "Property")) r->PropertySection.Properties.push_back({Attr(c, "key"), Attr(c, "value")});
    } else if (Is(s, "EthernetAdapterSection")) {
      for (const xmlNode* c = s->children; c; c = c->next) {
        if (!Is(c, "Adapter")) continue;
        ovf::Adapter a;
        a.MacAddr = Attr(c, "mac");
        a.Network = Attr(c, "network");
        std::string unit = Attr(c, "unitNumber");
        if (!unit.empty()) {
          auto [p, ec] = std::from_chars(unit.data(), unit.data() + unit.size(), a.Unit);
          if (ec != std::errc() || p != unit.data() + unit.size())
            return {nullptr, Error::New("strconv.ParseInt: parsing \"" + unit + "\": invalid syntax")};
        }
        r->EthAdapterSection.Adapters.push_back(a);
      }
    }
  }
  return {r, Error()};
}

util::errors::Result<std::shared_ptr<ovf::Result>> GetOvfEnv() {
  auto [out, err] = ExUtils().Execute(KVmtoolsdCmd(), {"--cmd", "info-get guestinfo.ovfenv"});
  if (err) {
    glog::Warning("Failed to read the OVF environment: " + err.Message());
    return {nullptr, err};
  }
  auto [r, perr] = parseXmlResult(out);
  if (perr) {
    glog::Warning("Failed to decode the OVF environment: " + perr.Message());
    return {nullptr, perr};
  }
  return {r, Error()};
}

}  // namespace util::utils
