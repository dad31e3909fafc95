// The exit statuses of vexlin-host. When several apply, the highest wins,
// except that an interruption is always reported as such.
#pragma once

namespace host::exitcodes {

inline constexpr int ok = 0;
// A tool call failed ("success": false), a hook answered with an error, a
// call failed or timed out, or a followed job did not succeed.
inline constexpr int actionFailed = 1;
// A bad option; nothing was started.
inline constexpr int usage = 2;
// The plug-in could not be started, broke the protocol (no handshake, load
// refused), died, exited with a non-zero status or had to be killed.
inline constexpr int pluginFailed = 3;
// SIGINT, SIGTERM or SIGHUP arrived; the plug-in was unloaded and stopped.
inline constexpr int interrupted = 130;

}  // namespace host::exitcodes
