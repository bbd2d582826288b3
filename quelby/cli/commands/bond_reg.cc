// The bond entity: bond interfaces of a node.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/interface.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// Declares the bond entity and its three operations as constant tables for BuildEntity. Create and
// update take both parameters, whose names are the ones the handlers read.
constexpr ParamRow kBondParams[] = {
    {"bond-interface", T::KString, kRequired, "", "Name of the bond interface."},
    {"bond-slave-interface", T::KStringSlice, kRequired, "", "Name of the bond slave interfaces separated by commas"},
};

// Delete takes the first row of kBondParams through first(1), so bond-interface must stay first;
// swapping the rows would make delete ask for the slaves instead.
constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To create a bond interface.", CreateBond, kBondParams, {}},
    {"", "delete", "rm", false, "To delete a bond interface.", DeleteBond, std::span(kBondParams).first(1), {}},
    {"", "update", "edit", false, "To update a bond interface.", UpdateBond, kBondParams, {}},
};

constexpr EntityTable kBond = {"bond", "", "To run any bond related operations.", false, kOps};

}  // namespace

context::Entity RegisterBondCommands() { return BuildEntity(kBond); }

}  // namespace quelby::cli::commands
