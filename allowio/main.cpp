// SPDX-License-Identifier: GPL-2.0-or-later
// allowio TOOL PORT [ARGUMENT...]: starts ./TOOL, with the arguments, with access to the three
// registers of the parallel port at PORT, then gets out of the way. The tool runs in this very
// process, as the invoking user, holding no privilege beyond those three I/O ports. It grants a
// parallel port's registers and nothing else: whoever may run a capable allowio must not reach the
// PCI configuration ports, the CMOS or any other device through it.
//
// It grants only when Q7352_PORT names a kind of port that the tools reach by direct I/O
// (io:0xBASE, whose base must be PORT); for any other kind, and for an unset Q7352_PORT,
// which means the tools' default port, it grants nothing and starts the tool all the same.
//
// Exit statuses of its own (the tool's are its own business): 125 bad use, a base that is
// no parallel port's, or refused access; 126 TOOL is not a program that can run (its
// interpreter missing, say); 127 TOOL is not there.
//
// It speaks the reader's language and hands it down to the tool. The language only picks
// one of the two catalogues in the folder beside the program, else the system's: gettext
// takes LANGUAGE and the locale of messages from speak(), never from the environment, and
// every translated text has its places filled by filled(), so a catalogue is never a format.
#include "allowio/exit_status.h"
#include "base/language.h"
#include "base/message_text.h"
#include "base/spawn_setup.h"
#include "link/parallel_ports.h"
#include "link/port_forms.h"
#include "link/setting_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ALLOWIO_HAS_IOPERM 1
#endif

namespace {

using q7352::_;
using q7352::errno_text;
using q7352::filled;
using q7352::PortRange;
using q7352::present_but_cannot_run;
using q7352::allowio::kBadUse;
using q7352::allowio::kCannotRun;
using q7352::allowio::kNotFound;

// The last port a grant may start at: the three registers must fit below 0x10000.
constexpr unsigned long kLastBase = 0xFFFD;

[[noreturn]] void refuse(int status, const std::string& message) {
    q7352::tell("allowio", message);
    std::exit(status);
}

// A number, hex with 0x or decimal, from 0 to kLastBase; no sign, blank or octal reading.
std::optional<unsigned long> parse_port(std::string_view text) {
    unsigned long value = 0;
    if (unsigned count = 0; !q7352::parse_hex(text, value)) {
        if (!q7352::parse_count(text, count)) {
            return std::nullopt;
        }
        value = count;
    }
    if (value > kLastBase) {
        return std::nullopt;
    }
    return value;
}

// The tool must be a program of the current folder, named as it stands there.
void check_tool(const std::string& tool) {
    if (tool.empty() || tool == "." || tool == ".." || tool.find('/') != std::string::npos) {
        refuse(kBadUse, filled(_("TOOL must be the bare name of a program in the current folder, "
                                 "not %s"),
                               q7352::quoted(tool)));
    }
    struct stat info;
    if (::stat(tool.c_str(), &info) != 0) {
        const int error = errno;
        refuse(error == ENOENT ? kNotFound : kCannotRun,
               filled(_("no program %s in the current folder: %s"), q7352::quoted(tool),
                      errno_text(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(kCannotRun,
               filled(_("%s in the current folder is not a regular file"), q7352::quoted(tool)));
    }
    // Checked against the real ids, those of the user who started allowio.
    if (::access(tool.c_str(), X_OK) != 0) {
        refuse(kCannotRun,
               filled(_("%s in the current folder is not executable"), q7352::quoted(tool)));
    }
}

// The port of the tool: Q7352_PORT, or the tools' default when it is unset or empty.
// Nothing else is looked at: allowio reads no file of the user's while it holds its privilege.
std::string port_setting() {
    const char* setting = std::getenv("Q7352_PORT");
    return std::string(q7352::effective_port_setting(setting != nullptr ? setting : ""));
}

std::string hex(unsigned long number) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", number);
    return text;
}

// "0x378, 0x278 or 0x3bc"
std::string hex_list(const std::vector<unsigned long>& numbers) {
    if (numbers.empty()) {
        // TRANSLATORS: no port at all, in place of a list of port bases.
        return _("none");
    }
    std::string text;
    for (std::size_t k = 0; k + 1 < numbers.size(); ++k) {
        text += (k == 0 ? "" : ", ") + hex(numbers[k]);
    }
    // TRANSLATORS: the last of a list of port bases after the others: "0x378, 0x278 or 0x3bc".
    return text.empty() ? hex(numbers.back()) : filled(_("%s or %s"), text, hex(numbers.back()));
}

// The base that the setting names must be the one to grant: the tool drives the setting's.
void check_setting_base(const std::string& setting, unsigned long base) {
    const std::string_view argument = std::string_view(setting).substr(setting.find(':') + 1);
    unsigned long named = 0;
    if (!q7352::parse_hex(argument, named)) {
        refuse(kBadUse, filled(_("Q7352_PORT=%s names no base: use %s"), setting,
                               q7352::kDirectIoForm.usage));
    }
    if (named != base) {
        refuse(kBadUse, filled(_("Q7352_PORT=%s names the port at %s, not %s: give allowio the "
                                 "setting's base"),
                               setting, hex(named), hex(base)));
    }
}

// Only the kernel's own list decides, never the environment or a file the user names.
// Read while allowio still has its privilege, it shows the real ranges to root; a capable
// allowio run by a user is shown zeros, and gets the standard bases.
void check_parallel_port(unsigned long base) {
    const std::vector<PortRange> listed = q7352::listed_parallel_ports();
    const std::vector<unsigned long> bases = q7352::grantable_bases(listed);
    if (std::find(bases.begin(), bases.end(), base) != bases.end()) {
        return;
    }
    refuse(kBadUse, listed.empty()
                        ? filled(_("port %s is not a parallel port: allowio grants only "
                                   "the standard bases %s, as /proc/ioports lists no "
                                   "parallel port"),
                                 hex(base), hex_list(bases))
                        : filled(_("port %s is not a parallel port: allowio grants only "
                                   "the parallel ports that /proc/ioports lists, here %s"),
                                 hex(base), hex_list(bases)));
}

void grant_ports(unsigned long base) {
    char range[32];
    std::snprintf(range, sizeof range, "0x%lx-0x%lx", base, base + 2);
#ifdef ALLOWIO_HAS_IOPERM
    if (::ioperm(base, 3, 1) != 0) {
        const int error = errno;
        if (error == ENOSYS) {
            refuse(kBadUse, filled(_("access to I/O ports %s refused (%s): this kernel offers no "
                                     "direct port I/O; use Q7352_PORT=ppdev:/dev/parportN instead"),
                                   range, errno_text(error)));
        }
        refuse(kBadUse,
               filled(_("access to I/O ports %s refused (%s): allowio needs CAP_SYS_RAWIO, "
                        "given by 'dpkg-reconfigure q7352-cli' (or 'setcap "
                        "cap_sys_rawio+ep allowio'), or to be run as root"),
                      range, errno_text(error)));
    }
#else
    refuse(kBadUse, filled(_("direct port I/O (ports %s) does not exist on this architecture; use "
                             "Q7352_PORT=ppdev:/dev/parportN instead"),
                           range));
#endif
}

// Back to the invoking user's ids, no capability in any set, and no way for the tool or
// anything it starts to gain one: the I/O ports granted above are all that is left.
void drop_privileges() {
    const gid_t gid = ::getgid();
    const uid_t uid = ::getuid();
    if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        refuse(kBadUse,
               filled(_("cannot return to the invoking user's ids: %s"), errno_text(errno)));
    }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        refuse(kBadUse, filled(_("cannot clear the ambient capabilities: %s"), errno_text(errno)));
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, none) != 0) {
        refuse(kBadUse, filled(_("cannot drop capabilities: %s"), errno_text(errno)));
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        refuse(kBadUse, filled(_("cannot forbid new privileges: %s"), errno_text(errno)));
    }
    // A user other than root must not be able to climb back.
    if (uid != 0 && ::setresuid(uid, 0, uid) == 0) {
        refuse(kBadUse, _("privileges are still held after dropping them"));
    }
}

} // namespace

int main(int argc, char** argv) {
    q7352::speak(q7352::chosen_language(std::nullopt));
    if (argc < 3) {
        refuse(kBadUse, _("usage: allowio TOOL PORT [ARGUMENT...] (TOOL a program in the current "
                          "folder, PORT the base of a parallel port, hex with 0x or decimal; the "
                          "arguments go to TOOL)"));
    }
    const std::string tool = argv[1];
    check_tool(tool);
    const std::optional<unsigned long> base = parse_port(argv[2]);
    if (!base) {
        refuse(kBadUse, filled(_("bad port %s: give a number from 0 to 0xFFFD, hex with 0x or "
                                 "decimal"),
                               q7352::quoted(argv[2])));
    }

    // Nothing is granted for a port that the tools reach through a driver, so any base will
    // do there. The tool is handed the very setting decided on here, the default spelled
    // out, so that it never takes another port than the one allowio granted or did not.
    const std::string setting = port_setting();
    if (q7352::goes_through_allowio(setting)) {
        check_setting_base(setting, *base);
        check_parallel_port(*base);
        grant_ports(*base);
    }
    drop_privileges();
    if (::setenv("Q7352_PORT", setting.c_str(), 1) != 0) {
        refuse(kBadUse, filled(_("cannot set Q7352_PORT: %s"), errno_text(errno)));
    }

    const std::string path = "./" + tool;
    // The tool gets the arguments after PORT (romdump --probe), as the user could give them.
    std::vector<char*> tool_argv{argv[1]};
    tool_argv.insert(tool_argv.end(), argv + 3, argv + argc);
    tool_argv.push_back(nullptr);
    ::execv(path.c_str(), tool_argv.data());
    const int error = errno;
    if (present_but_cannot_run(error, ".", path)) {
        refuse(kCannotRun, filled(_("cannot run %s: its interpreter or loader is missing (%s)"),
                                  path, errno_text(error)));
    }
    refuse(error == ENOENT ? kNotFound : kCannotRun,
           filled(_("cannot run %s: %s"), path, errno_text(error)));
}
