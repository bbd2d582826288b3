// The one step that copies an operation's parameters into the record its
// handler sends: every parameter whose table row names a field (a Go field
// path from the record, "Subnet.Gateway", through embedded fields and pointers,
// which it makes as it goes) takes the parameter's value, given or default,
// read with the getter of the field's type. A parameter with no value
// leaves its field as it is, so one step serves a fresh record (create) and
// a record read back from the service (update). The row's flags narrow it:
// kFillGivenOnly leaves the default out, kFillIntoExisting fills only
// through the records already there (the handler makes the parts of the
// kind it picks), kFillClears makes a true bool clear its field once the
// others are filled, kFillMergeList adds a given list's items to the
// field's (each value once), and a row with a display-name reader (Param::ByName)
// fills an enumeration, an unknown name clearing a field that can be nil.
// A row whose field list names records ("ViewBox:Name Subnet:Ip") fills
// only the record its entry names, so one operation can fill two records
// and rows shared by operations can fill different ones. Called from the
// command's thread; it keeps nothing.
#pragma once

#include <functional>
#include <string>

#include "quelby/cli/context/context.h"
#include "util/record/record.h"

namespace quelby::cli::context {

// Fills the record of that type at rec from ec's parameters.
void FillRecord(const ExecutionContext* ec, const record::TypeInfo& type, void* rec);

template <class R>
void FillRecord(const ExecutionContext* ec, R* rec) {
  FillRecord(ec, *record::TypeOf<R>(), rec);
}

// Fills only through the rows whose field list names the record's type
// ("AntivirusScanConfig:ScanOnAccess"): for a second record of an operation
// whose other rows fill its main record without naming it.
void FillNamedRecord(const ExecutionContext* ec, const record::TypeInfo& type, void* rec);

template <class R>
void FillNamedRecord(const ExecutionContext* ec, R* rec) {
  FillNamedRecord(ec, *record::TypeOf<R>(), rec);
}

// A row whose field the record lacks, or whose type the parameter cannot
// fill, is a fault of the table: the parameter is skipped and, unless a
// hook is set, an error naming the operation, the parameter and the fault is
// logged once. Tests set a hook that fails them (fail_on_undeclared_params.cc).
// Returns the hook it replaces; set it before running handlers.
using FieldFaultHook = std::function<void(const std::string& op, const std::string& param, const std::string& fault)>;
FieldFaultHook SetFieldFaultHook(FieldFaultHook hook);

// The fault of filling the record type from the parameter, or "" when it
// fills: for tests of the tables.
std::string FieldFault(const record::TypeInfo& type, const Param& param);

}  // namespace quelby::cli::context
