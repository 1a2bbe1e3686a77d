// SPDX-License-Identifier: GPL-2.0-or-later
// A set of a short file: the window saves bytes 0 to 53 only, so a file saved by it and
// loaded again leaves the hidden fields without a byte of their own, and a set writes all
// 128 cells. The switch is read for them first, as the read command reads it, the file's
// fields keep their texts (edits since the load included), the operator is told which cells
// came from the switch, and the whole goes to the switch.
#include "panel/q7352form.h"

#include <QLineEdit>
#include <array>

namespace q7352 {
namespace {

const char* const kCompleted = QT_TRANSLATE_NOOP(
    "q7352::q7352form",
    "文件中没有单元 %1 至 %2，已从交换机读取这些单元，连同文件中的单元一起设置到交换机。");

} // namespace

bool q7352form::complete_from_switch() {
    const std::bitset<kTddataCount> loaded = sourced_;
    std::array<QString, kTddataCount> texts;
    for (std::size_t i = 0; i < tddata.size(); ++i) {
        if (loaded[i]) {
            texts[i] = tddata[i]->text();
        }
    }
    read_from_switch();
    if (!sourced_.all()) {
        return false; // the read told why
    }
    for (std::size_t i = 0; i < tddata.size(); ++i) {
        if (loaded[i]) {
            tddata[i]->setText(texts[i]);
        }
    }
    std::size_t first = 0;
    while (loaded[first]) {
        ++first;
    }
    tell(tr(kCompleted).arg(first).arg(kTddataCount - 1));
    return true;
}

} // namespace q7352
