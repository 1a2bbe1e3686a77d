// SPDX-License-Identifier: GPL-2.0-or-later
// What the window tells after a read that never showed the signature: romdump's probe,
// started once as the reader is, tells a switch whose EEPROM answers and holds no
// configuration (new, erased, or other bytes) from one that does not answer at all, which
// stays "check the connection".
#include "panel/q7352form.h"
#include "panel/tool_command.h"
#include "panel/tool_process.h"
#include "tools/probe_status.h"

namespace q7352 {
namespace {

const char* const kBlankChip = QT_TRANSLATE_NOOP(
    "q7352::q7352form",
    "交换机的EEPROM是空白的（没有配置），可以从文件读取 factory.dat 后设置到交换机");

} // namespace

QString q7352form::blank_chip(const std::string& port) const {
    set_folder();
    const ToolProcess::Started probe =
        ToolProcess::start(probe_command(apppath, win9x, port), apppath);
    if (!probe.process || !probe.process->wait_for_end()) {
        return {};
    }
    return holds_no_configuration(probe_verdict(probe.process->exit_status())) ? tr(kBlankChip)
                                                                               : QString();
}

} // namespace q7352
