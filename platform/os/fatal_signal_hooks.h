// SPDX-License-Identifier: MIT
// Last calls before the process dies of a signal (SIGTERM, SIGHUP, SIGQUIT, a crash, a lost
// console output): the terminal's signal handling runs them at the one place where every such
// death passes, after the terminal is restored and before the signal is raised again. A hook
// runs inside a signal handler: it may make only async-signal-safe calls (unlink, close,
// write) and must not take locks or allocate.
#pragma once

using FatalSignalHook = void (*)();

// Adds a hook; false when every slot is taken. Hooks run in the order they were added.
bool AddFatalSignalHook(FatalSignalHook hook);
// Runs every hook added. Async-signal-safe.
void RunFatalSignalHooks();
