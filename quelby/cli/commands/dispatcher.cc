#include <algorithm>
#include <functional>

#include "glog/glog.h"
#include "open_util/misc/secret_redactor.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/print_help_utils.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

ClientContext* GlobalClientContext = nullptr;

namespace {

const context::Entity* FindEntity(const std::string& word, const std::map<std::string, std::string>& aliases,
                                  const EntityMap& entities) {
  auto a = aliases.find(word);
  if (a == aliases.end()) return nullptr;
  auto e = entities.find(a->second);
  return e == entities.end() ? nullptr : &e->second;
}

const context::Operation* FindOp(const context::Entity& e, const std::string& word,
                                 const std::map<std::string, std::string>& aliases) {
  auto a = aliases.find(word);
  if (a == aliases.end()) return nullptr;
  auto o = e.Ops.find(a->second);
  return o == e.Ops.end() ? nullptr : &o->second;
}

// The error, then the help. On the full-screen terminal the help comes
// first: a help that pages starts from the top of a blanked screen, which
// would hide an error printed before it.
void ErrorWithHelp(terminal::CommandLine* cmdLine, const std::string& format, const std::string& error,
                   const std::function<void()>& help) {
  if (cmdLine) help();
  utils::HandleError(error, format, cmdLine);
  if (!cmdLine) help();
}

}  // namespace

bool IsHelpWord(const std::string& w) { return w.size() <= 4 && std::string("help").compare(0, w.size(), w) == 0; }

std::map<std::string, std::string> GenerateOpsAliasesMap(const EntityMap& entities) {
  std::map<std::string, std::string> m;
  for (const auto& [en, e] : entities) {
    e.Ops.VisitNames([&m](const char* key, const char* name, const char* shortName) {
      m[name] = key;
      if (*shortName) m[shortName] = key;
    });
  }
  return m;
}

std::map<std::string, std::string> GenerateEntitiesAliasesMap(const EntityMap& entities) {
  std::map<std::string, std::string> m;
  for (const auto& [key, e] : entities) {
    m[e.Name] = key;
    if (!e.ShortName.empty()) m[e.ShortName] = key;
  }
  return m;
}

std::set<std::string> GenerateSecureParameterMap(const EntityMap& entities) {
  std::set<std::string> s;
  for (const auto& [ek, e] : entities) {
    std::vector<std::string> enames = {e.Name};
    if (!e.ShortName.empty()) enames.push_back(e.ShortName);
    e.Ops.VisitSecureParams([&](const char* opName, const char* opShortName, const char* param) {
      for (const auto& en : enames) {
        s.insert(en + " " + opName + " " + param);
        if (*opShortName) s.insert(en + " " + opShortName + " " + param);
      }
    });
  }
  return s;
}

std::unique_ptr<ClientContext> NewCommandsClientContext(server::utils::HttpClient* client, const std::string& baseUrl,
                                                        const std::string& v2BaseUrl, const std::string& outputFormat,
                                                        EntityMap entities, std::map<std::string, std::string> entityAliases,
                                                        std::map<std::string, std::string> opAliases) {
  auto ctx = std::make_unique<ClientContext>();
  auto svc = std::make_unique<adapter::QuelbyService>(baseUrl, v2BaseUrl, client);
  ctx->QuelbyService = svc.get();
  ctx->OwnedService = std::move(svc);
  ctx->SupportedEntities = std::move(entities);
  ctx->EntitiesNameAliasMap = std::move(entityAliases);
  ctx->OpsNameAliasMap = std::move(opAliases);
  ctx->PrintFormat = outputFormat;
  return ctx;
}

bool ShouldPrintHelp() {
  if (!GlobalClientContext) return true;
  const std::string& f = GlobalClientContext->PrintFormat;
  return f != "json" && f != "prettyjson";
}

void PrintCommandHelp(const std::vector<std::string>& words, const std::map<std::string, std::string>& entityAliases,
                      const EntityMap& entities, const std::map<std::string, std::string>& opAliases,
                      const std::string& outputFormat, bool showHidden, terminal::CommandLine* cmdLine) {
  if (words.empty()) return;
  const context::Entity* e = FindEntity(words[0], entityAliases, entities);
  if (!e) {
    if (IsHelpWord(words[0])) utils::PrintTopLevelHelp(entities, showHidden, cmdLine);
    else
      utils::HandleError(record::GoSprintf("Unsupported entity command: %q, Try \"help\".\n", {words[0]}),
                         outputFormat, cmdLine);
    return;
  }
  if (words.size() == 1) {
    utils::PrintEntityHelp(*e, showHidden, cmdLine);
    return;
  }
  const context::Operation* op = FindOp(*e, words[1], opAliases);
  if (op) {
    if (std::any_of(words.begin() + 2, words.end(), IsHelpWord)) utils::PrintOperationHelp(*op, showHidden, cmdLine);
    return;
  }
  auto help = [&] { utils::PrintEntityHelp(*e, showHidden, cmdLine); };
  if (IsHelpWord(words[1])) return help();
  ErrorWithHelp(cmdLine, outputFormat, record::GoSprintf("Unsupported operation: %q.\n", {words[1]}), help);
}

int RunCommand(ClientContext* ctx, const std::vector<std::string>& words) {
  GlobalClientContext = ctx;
  utils::ReturnCode = 0;
  if (std::any_of(words.begin(), words.end(), IsHelpWord)) {
    PrintCommandHelp(words, ctx->EntitiesNameAliasMap, ctx->SupportedEntities, ctx->OpsNameAliasMap, ctx->PrintFormat,
                     ctx->ShowHidden, ctx->CmdLine);
    return 0;
  }
  if (words.empty()) {
    utils::HandlePaginatedPrinting("", ctx->CmdLine);
    return 0;
  }
  const context::Entity* e = FindEntity(words[0], ctx->EntitiesNameAliasMap, ctx->SupportedEntities);
  if (!e) {
    utils::HandleError(record::GoSprintf("Unsupported entity command: %q, Try \"help\".\n", {words[0]}),
                       ctx->PrintFormat, ctx->CmdLine);
    return 1;
  }
  if (words.size() == 1) {
    utils::PrintEntityHelp(*e, ctx->ShowHidden, ctx->CmdLine);
    return 1;
  }
  const context::Operation* op = FindOp(*e, words[1], ctx->OpsNameAliasMap);
  if (!op) {
    ErrorWithHelp(ctx->CmdLine, ctx->PrintFormat, record::GoSprintf("Invalid operation: %q specified.\n", {words[1]}),
                  [&] { utils::PrintEntityHelp(*e, ctx->ShowHidden, ctx->CmdLine); });
    return 1;
  }
  context::ExecutionContext ec;
  ec.Ctx = ctx;
  ec.Op = *op;
  std::vector<std::string> params(words.begin() + 2, words.end());
  // A line of the full-screen editor may be recalled from the history, whose
  // secure values are asterisks: those are refused whatever hide-secure-param
  // says, so the mask never reaches the service as the value.
  auto [map, err] = op->ValidateOpParams(params, ctx->HideSecure || ctx->CmdLine != nullptr);
  if (err || !map) {
    std::string text = err.value_or("");
    glog::Error("Validation Error:" + text);
    ErrorWithHelp(ctx->CmdLine, ctx->PrintFormat, text + "\n",
                  [&] { utils::PrintOperationHelp(*op, ctx->ShowHidden, ctx->CmdLine); });
    return 1;
  }
  ec.ParamsMap = map.get();
  // The service's answers never show a secret given here (a list item included).
  for (const auto& [name, value] : *map) {
    auto p = op->Params.find(name);
    if (p == op->Params.end() || !p->second.Secure) continue;
    tarvex::misc::SecretRedactor::Add(value);
    for (size_t b = 0, e; b < value.size(); b = e + 1) {
      e = std::min(value.find(',', b), value.size());
      tarvex::misc::SecretRedactor::Add(value.substr(b, e - b));
    }
  }
  utils::ReturnCode = 0;
  utils::ShowsSecrets = op->HandsOutSecret;
  if (op->Execute) op->Execute(&ec);
  utils::ShowsSecrets = false;
  return utils::ReturnCode == 1 ? 1 : 0;
}

// ---- Session options --------------------------------------------------------

void SetOutputFormat(context::ExecutionContext* ec) {
  std::string given = ec->GetStringPtr("format").value_or("");
  std::string lower = given;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ClientContext* ctx = ec->Ctx;
  if (!kOutputFormatMap().count(lower)) {
    utils::HandleError(record::GoSprintf("Invalid output format specified: %s", {given}), ctx->PrintFormat,
                       ctx->CmdLine);
    return;
  }
  ctx->PrintFormat = lower;
  utils::HandleSuccessMessage(record::GoSprintf("Output format has been changed to %q.", {lower}), ctx->PrintFormat,
                              ctx->CmdLine);
}

void EnableShowHidden(context::ExecutionContext* ec) {
  ec->Ctx->ShowHidden = true;
  utils::HandleSuccessMessage("Hidden commands will be visible in the help during this session.", ec->Ctx->PrintFormat,
                              ec->Ctx->CmdLine);
}
void DisableShowHidden(context::ExecutionContext* ec) {
  ec->Ctx->ShowHidden = false;
  utils::HandleSuccessMessage("Hidden commands will not be visible in the help during this session.",
                              ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}
void HideSecure(context::ExecutionContext* ec) {
  ec->Ctx->HideSecure = true;
  utils::HandleSuccessMessage("Secure parameters will be replaced by asterisks.", ec->Ctx->PrintFormat,
                              ec->Ctx->CmdLine);
}
void ShowSecure(context::ExecutionContext* ec) {
  ec->Ctx->HideSecure = false;
  utils::HandleSuccessMessage("Secure parameter will be shown as it is.", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
