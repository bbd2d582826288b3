// Tables the handlers and the dispatcher consult, and the template checks
// run at start.
#include "glog/glog.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "util/gotemplate/template.h"
#include "util/utils/setup.h"

namespace quelby::cli::commands {

const char* const kGlogFlagsErrorMessage = "Specified glog flag can only be set as service start arg.";

const std::set<std::string>& kOutputFormatMap() {
  static const std::set<std::string> m = {"default", "json", "prettyjson"};
  return m;
}

const std::map<std::string, std::string>& kImmutableGFlags() {
  static const std::map<std::string, std::string> m = {
      {"log_dir", kGlogFlagsErrorMessage},
      {"max_log_size", kGlogFlagsErrorMessage},
      {"stop_logging_if_full_disk", kGlogFlagsErrorMessage},
  };
  return m;
}

const std::map<std::string, context::Param>& caPathParams() {
  static const std::map<std::string, context::Param> m = [] {
    std::map<std::string, context::Param> params;
    auto add = [&params](const char* name, const char* help) {
      context::Param p;
      p.Name = name;
      p.HelpMessage = help;
      p.IsRequired = true;
      p.Type = context::ParamType::KString;
      params[name] = p;
    };
    add("auth-domain", "FQDN of the client Auth domain.");
    add("cluster-domain", "FQDN of the cluster Active Directory domain.");
    add("intermediate-domain", "FQDN of the intermediate Active Directory domain.");
    return params;
  }();
  return m;
}

namespace {

struct Checked {
  const char* name;
  const TemplateText* text;
};
// Looked up without the catalogue, which start-up does not build.
const Checked kQaChecked[] = {
    {"KDiskDetailsWithReservationTemplate", &KDiskDetailsWithReservationTemplate},
    {"KDiskMarkOfflineTemplate", &KDiskMarkOfflineTemplate},
    {"KDiskForgetTemplate", &KDiskForgetTemplate},
    {"KDiskDiscoverTemplate", &KDiskDiscoverTemplate},
    {"KDiskInventoryTemplate", &KDiskInventoryTemplate},
    {"KDiskAssimilateTemplate", &KDiskAssimilateTemplate},
};
const Checked kAlwaysChecked[] = {
    {"KListNetworkInterfacesResponseTemplate", &KListNetworkInterfacesResponseTemplate},
    {"KLinuxCommandResponseTemplate", &KLinuxCommandResponseTemplate},
    {"KLinuxCommandListResponseTemplate", &KLinuxCommandListResponseTemplate},
};

}  // namespace

std::vector<std::string> TemplatesCheckedAtStart(bool qaBuild) {
  std::vector<std::string> names;
  if (qaBuild)
    for (const Checked& c : kQaChecked) names.push_back(c.name);
  for (const Checked& c : kAlwaysChecked) names.push_back(c.name);
  return names;
}

void ParseTemplateOrDie(const std::string& name, const std::string& text) {
  gotemplate::Template t(name);
  t.SharedFuncs(&utils::KPrintFuncMap());
  std::string err;
  if (!t.Parse(text, &err)) glog::Fatal(err);
}

void ParseIntoTestTemplateOrDie(const std::vector<const std::string*>& texts) {
  gotemplate::Template t("test");
  t.SharedFuncs(&utils::KPrintFuncMap());
  std::string err;
  for (const std::string* text : texts)
    if (!t.Parse(*text, &err)) glog::Fatal(err);
}

void CheckTemplatesAtStart() {
  // The build type first: other builds need not make the disk templates'
  // texts at all. An empty text always parses.
  if (util::utils::IsQaBuild()) {
    bool anyDiskText = false;
    for (const Checked& c : kQaChecked) anyDiskText = anyDiskText || !c.text->empty();
    if (anyDiskText) {
      std::vector<const std::string*> texts;
      for (const Checked& c : kQaChecked) texts.push_back(&c.text->get());
      ParseIntoTestTemplateOrDie(texts);
    }
  }
  for (const Checked& c : kAlwaysChecked)
    if (!c.text->empty()) ParseTemplateOrDie(c.name, *c.text);
}

}  // namespace quelby::cli::commands
