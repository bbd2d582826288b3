#include "util/utils/libovn/nb/nb_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

namespace util::utils::libovn::nb {
namespace {

using Strings = std::vector<std::string>;
const char kSchema[] = "/usr/share/ovn/ovn-nb.ovsschema";  // from Debian's ovn-central

// What the schema says of one column, in the model's terms.
struct SchemaColumn {
  ColumnKind kind;
  std::string key, key_ref, value, value_ref;
};

std::pair<std::string, std::string> Atom(const nlohmann::json& a) {
  if (a.is_string()) return {a.get<std::string>(), ""};
  return {a.at("type").get<std::string>(), a.value("refTable", "")};
}

SchemaColumn Describe(const nlohmann::json& type) {
  SchemaColumn c;
  if (type.is_string()) {
    c.kind = ColumnKind::kScalar;
    c.key = type.get<std::string>();
    return c;
  }
  std::tie(c.key, c.key_ref) = Atom(type.at("key"));
  int min = type.value("min", 1);
  bool many = type.contains("max") && (type["max"].is_string() || type["max"].get<int>() > 1);
  if (type.contains("value")) {
    c.kind = ColumnKind::kMap;
    std::tie(c.value, c.value_ref) = Atom(type["value"]);
  } else if (many) {
    c.kind = ColumnKind::kSet;
  } else {
    c.kind = min == 0 ? ColumnKind::kOptional : ColumnKind::kScalar;
  }
  return c;
}

TEST(NbModel, AgreesWithThePublishedSchema) {
  ASSERT_TRUE(std::filesystem::exists(kSchema)) << kSchema << " is missing: install ovn-central";
  nlohmann::json schema = nlohmann::json::parse(std::ifstream(kSchema));
  ASSERT_EQ(schema.at("name"), "OVN_Northbound");
  const auto& tables = schema.at("tables");
  ASSERT_EQ(TableTypeMap().size(), 27u);
  for (const auto& [name, t] : TableTypeMap()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(tables.contains(name));
    const auto& st = tables[name];
    EXPECT_EQ(t->name, name);
    EXPECT_EQ(t->root, st.value("isRoot", false));
    EXPECT_EQ(t->max_rows, st.value("maxRows", 0));
    if (t->singleton) { EXPECT_EQ(st.value("maxRows", 0), 1); }
    std::set<std::string> modelCols;
    for (const auto& c : t->columns) {
      SCOPED_TRACE(c.column);
      modelCols.insert(c.column);
      ASSERT_TRUE(st.at("columns").contains(c.column));
      SchemaColumn s = Describe(st["columns"][c.column].at("type"));
      EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(s.kind));
      EXPECT_EQ(c.key_type, s.key);
      EXPECT_EQ(c.key_ref_table, s.key_ref);
      EXPECT_EQ(c.value_type, s.value);
      EXPECT_EQ(c.value_ref_table, s.value_ref);
    }
    // Indexes over the model's columns agree; the newer schema may add others.
    std::set<Strings> schemaIdx, modelIdx(t->indexes.begin(), t->indexes.end());
    for (const auto& idx : st.value("indexes", nlohmann::json::array())) {
      Strings cols = idx.get<Strings>();
      bool covered = true;
      for (const auto& c : cols) covered &= modelCols.count(c) > 0;
      if (covered) schemaIdx.insert(cols);
    }
    EXPECT_EQ(modelIdx, schemaIdx);
  }
}

template <class T>
concept HasRoot = requires { T::Root(); };
template <class T>
concept HasIndexes = requires { T::Indexes(); };
template <class T>
concept HasSingleton = requires { T::Singleton(); };

TEST(NbModel, RegistryAndFacts) {
  EXPECT_EQ(TableTypeMap().at("Logical_Switch_Port"), &TableLogicalSwitchPort);
  EXPECT_EQ(TableTypeMap().count("Logical_Switch_Ports"), 0u);
  EXPECT_EQ(TableLogicalSwitchPort.record, "LogicalSwitchPort");
  EXPECT_EQ(NBGlobal::MaxRows(), 1);
  EXPECT_EQ(SSL::MaxRows(), 1);
  static_assert(HasSingleton<NBGlobal> && HasSingleton<SSL> && !HasSingleton<ACL>);
  static_assert(!HasRoot<ACL> && !HasIndexes<ACL>);
  static_assert(HasRoot<LogicalSwitch> && !HasIndexes<LogicalSwitch>);
  EXPECT_EQ(BFD::Indexes(), (std::vector<Strings>{{"logical_port", "dst_ip"}}));
  EXPECT_EQ(Connection::Indexes(), (std::vector<Strings>{{"target"}}));
  // Fields after the UUID follow the columns' alphabetical order.
  const auto& cols = TableLogicalRouterPort.columns;
  EXPECT_EQ(cols.front().field, "Enabled");
  EXPECT_EQ(cols.back().column, "peer");
  std::any row = TableACL.make();
  ASSERT_NE(std::any_cast<ACL>(&row), nullptr);
  EXPECT_FALSE(std::any_cast<ACL>(row).Name.has_value());
}

TEST(NbModel, PortAddressSplit) {
  struct Case {
    std::string addr, mac;
    Strings ips;
  } cases[] = {
      {"0a:00:00:00:00:01 10.0.0.5 fd00::5", "0a:00:00:00:00:01", {"10.0.0.5", "fd00::5"}},
      {"0a:00:00:00:00:01", "0a:00:00:00:00:01", {}},
      {"router", "router", {"router"}},
      {"unknown", "unknown", {"unknown"}},
      {"dynamic", "dynamic", {}},
      {"", "", {}},
      {"  \t ", "", {}},
      {"  0a:00:00:00:00:02\t 10.0.0.6  ", "0a:00:00:00:00:02", {"10.0.0.6"}},
  };
  for (const auto& c : cases) {
    LogicalSwitchPortAddress a(c.addr);
    EXPECT_EQ(a.MACAddress(), c.mac) << c.addr;
    EXPECT_EQ(a.IPAddresses(), c.ips) << c.addr;
  }
}

TEST(NbModel, ErrorValues) {
  EXPECT_EQ(ErrNotImplemented().Message(), "not implemented");
  EXPECT_EQ(db::ErrNotImplemented().Message(), "not implemented");
  EXPECT_NE(ErrNotImplemented().As<NotImplementedTag>(), nullptr);
  EXPECT_EQ(ErrNotImplemented().As<db::NotImplementedTag>(), nullptr) << "a value of its own";
  EXPECT_EQ(ErrUnknownTableName().Message(), "unknown table name");
  EXPECT_EQ(ErrUnknownColumnName().Message(), "unknown column name");
  EXPECT_EQ(&ErrUnexpectedColumnFormat(), &db::ErrUnexpectedColumnFormat());
  EXPECT_EQ(ErrUnexpectedColumnFormat().Message(), "unexpected column format");
}

}  // namespace
}  // namespace util::utils::libovn::nb
