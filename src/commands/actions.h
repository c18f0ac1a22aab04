// Every command's action, grouped by area. The command table points at these; each area's
// file defines its own (the ones not built yet are defined in placeholder.cpp).
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Context;
struct Session;

using Words = std::vector<std::string>;

// Interactive shell: the root command's action.
void enterShell(Context& ctx, Session& session, const Words& words);

// Account.
void runLogin(Context& ctx, Session& session, const Words& words);
void runLogout(Context& ctx, Session& session, const Words& words);
void runWhoami(Context& ctx, Session& session, const Words& words);

// App listing and details.
void runApps(Context& ctx, Session& session, const Words& words);
void runInfo(Context& ctx, Session& session, const Words& words);

// Lifecycle. start/stop/restart each call the shared actionCmd with their own texts.
void runDestroy(Context& ctx, Session& session, const Words& words);
void runStart(Context& ctx, Session& session, const Words& words);
void runStop(Context& ctx, Session& session, const Words& words);
void runRestart(Context& ctx, Session& session, const Words& words);
void runScale(Context& ctx, Session& session, const Words& words);

// Logs, status and terminal.
void runLogs(Context& ctx, Session& session, const Words& words);
void runStatus(Context& ctx, Session& session, const Words& words);
void runTerminal(Context& ctx, Session& session, const Words& words);

// Environment variables.
void runEnvList(Context& ctx, Session& session, const Words& words);
void runEnvSet(Context& ctx, Session& session, const Words& words);
void runEnvUnset(Context& ctx, Session& session, const Words& words);

// Domains, SSL and browser.
void runDomainAdd(Context& ctx, Session& session, const Words& words);
void runDomainRemove(Context& ctx, Session& session, const Words& words);
void runOpen(Context& ctx, Session& session, const Words& words);
void runSSL(Context& ctx, Session& session, const Words& words);

// Plans, plan change and usage.
void runPlans(Context& ctx, Session& session, const Words& words);
void runUpgrade(Context& ctx, Session& session, const Words& words);
void runUsage(Context& ctx, Session& session, const Words& words);

// Balance and top-up.
void runBalance(Context& ctx, Session& session, const Words& words);
void runTopup(Context& ctx, Session& session, const Words& words);

// Project analysis, deploy and push.
void runAnalyze(Context& ctx, Session& session, const Words& words);
void runDeploy(Context& ctx, Session& session, const Words& words);
void runPush(Context& ctx, Session& session, const Words& words);

// AI chat.
void runChat(Context& ctx, Session& session, const Words& words);

// Workstation tools.
void runDoctor(Context& ctx, Session& session, const Words& words);
void runSetup(Context& ctx, Session& session, const Words& words);
void runUpdate(Context& ctx, Session& session, const Words& words);
void runVersion(Context& ctx, Session& session, const Words& words);

}  // namespace kest
