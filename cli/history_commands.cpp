// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/history_commands.h"

#include "base/message_text.h"
#include "cli/outcome.h"
#include "cli/program_name.h"
#include "cli/report.h"
#include "link/setting_text.h"
#include "tools/cell_list.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

namespace q7352::cli {

namespace {

// "20270102T181530Z" as a reader takes it: "2027-01-02 18:15:30 UTC".
std::string readable_time(const std::string& time) {
    // Eight digits, T, six digits and Z make 16 characters. A time of another length is shown as
    // it is kept, since the cuts below rely on these places.
    if (time.size() != 16) {
        return time;
    }
    // Places 8 and 15, the T and the Z, are left out, and the blank and "UTC" stand in for them.
    return time.substr(0, 4) + '-' + time.substr(4, 2) + '-' + time.substr(6, 2) + ' ' +
           time.substr(9, 2) + ':' + time.substr(11, 2) + ':' + time.substr(13, 2) + " UTC";
}

// The parts a write changed, as the index keeps them: PORT_n, unicast, "byte n".
std::string joined(const std::vector<std::string>& parts) {
    constexpr std::string_view kByte = "byte ";
    std::string text;
    for (const std::string& part : parts) {
        // Only the word "byte" is translated, with its number put back in. The other parts are
        // names and stay as they are.
        text += (text.empty() ? "" : " ") +
                (part.starts_with(kByte) ? filled(_("byte %s"), part.substr(kByte.size())) : part);
    }
    // TRANSLATORS: what a write changed, when it changed no byte.
    return text.empty() ? _("nothing") : text;
}

// An entry and its number in the list, 1 the newest.
struct NumberedEntry {
    HistoryEntry entry;
    std::size_t number = 0;
};

// Entry number (1 the newest) of the history, refused when there is none such.
NumberedEntry numbered_entry(const History& history, const std::string& number) {
    const std::vector<HistoryEntry> entries = history.entries();
    unsigned n = 0;
    // The range test also guards the index below: 0 or a number beyond the list would reach
    // outside entries.
    if (!parse_count(number, n) || n < 1 || n > entries.size()) {
        const std::string given = q7352::quoted(number);
        // With no entry or one there is no range "1 to N" to offer, so these two have sentences of
        // their own.
        if (entries.size() < 2) {
            throw Failure(kBadCommandLine,
                          filled(entries.empty() ? _("history has 0 entries; N is 1 (the newest), "
                                                     "not %s")
                                                 : _("history has 1 entry; N is 1 (the newest), "
                                                     "not %s"),
                                 given));
        }
        throw Failure(kBadCommandLine,
                      filled(_("history has %s entries; N is 1 (the newest) to %s, not %s"),
                             entries.size(), entries.size(), given));
    }
    // The entries are kept oldest first while the numbers count from the newest: of 5 entries,
    // number 1 is at index 4 and number 5 at index 0.
    return {entries[entries.size() - n], n};
}

// The last write on setting, the entry that undo writes back.
NumberedEntry last_on(const History& history, const std::string& setting) {
    const std::vector<HistoryEntry> entries = history.entries();
    // Searching from the end finds the newest write on this setting, past any later writes on
    // others.
    const auto last = std::find_if(entries.rbegin(), entries.rend(),
                                   [&](const HistoryEntry& each) { return each.port == setting; });
    if (last == entries.rend()) {
        throw Failure(kBadCommandLine, filled(_("nothing to undo: no write on %s is kept in %s"),
                                              setting, history.folder().string()));
    }
    // The distance from the end gives the same number as the list shows: of 5 entries, the one at
    // index 3 is 1 from the end and so number 2.
    return {*last, static_cast<std::size_t>(last - entries.rbegin()) + 1};
}

// One entry as history --json lists it.
nlohmann::ordered_json entry_json(const History& history, const NumberedEntry& numbered) {
    const HistoryEntry& entry = numbered.entry;
    // ordered_json keeps the keys in the order written here, where the plain json type would sort
    // them by name.
    return {{"number", numbered.number},
            {"time", entry.time},
            {"writer", writer_name(entry.writer)},
            {"port", entry.port},
            {"before", entry.before},
            {"after", entry.after},
            {"signature_ok", entry.kind == BeforeImage::Configured},
            {"changed", entry.changed},
            {"file", (history.folder() / entry.file).string()}};
}

EepromImage kept_image(const History& history, const HistoryEntry& entry) {
    // The index can still list an entry whose image is gone, so an entry that was found does not
    // mean that there is something to show or write.
    const std::optional<EepromImage> image = history.image(entry);
    if (!image) {
        throw Failure(kBadFile, filled(_("the image of the write of %s is no longer in %s (only "
                                         "the newest %s and each port's first are kept)"),
                                       readable_time(entry.time),
                                       (history.folder() / entry.file).string(), kKeptEntries));
    }
    return *image;
}

} // namespace

std::size_t write_keeping_before(SwitchTools& tools, const ReadOutcome& before,
                                 const EepromImage& after, const HistoryUse& use,
                                 CellsWritten cells) {
    // The image before is recorded first and a failure ends the call here, so while the history is
    // kept, no cell is written without the way back being stored.
    if (use.keep) {
        const std::string error =
            History().record(use.writer, tools.setting(), before.image,
                             before.good ? BeforeImage::Configured : BeforeImage::Unsigned, after);
        if (!error.empty()) {
            throw Failure(kNoHistory,
                          filled(_("%s; nothing written (--no-history writes without it)"), error));
        }
    }
    // Unless all cells are asked for, only those that differ between the two images are written.
    // So before has to be what the switch holds now: with an older image, a cell that needs
    // writing could be left out.
    return tools.write_and_check(
        after, cells == CellsWritten::All ? every_cell() : differingcells(before.image, after));
}

int list_history(bool json) {
    const History history;
    const std::vector<HistoryEntry> entries = history.entries();
    // This comes before the test for an empty history, so that a program reading the output gets
    // an empty list and not a sentence.
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t n = 1; n <= entries.size(); ++n) {
            list.push_back(entry_json(history, {entries[entries.size() - n], n}));
        }
        print_json(list);
        return kDone;
    }
    if (entries.empty()) {
        std::printf("%s\n",
                    filled(_("no writes kept yet in %s"), history.folder().string()).c_str());
        return kDone;
    }
    for (std::size_t n = 1; n <= entries.size(); ++n) {
        const HistoryEntry& entry = entries[entries.size() - n];
        std::printf("%3zu  %s  %-7s %s  %s\n", n, readable_time(entry.time).c_str(),
                    writer_name(entry.writer), entry.port.c_str(),
                    filled(entry.kind == BeforeImage::Configured
                               ? _("changed %s")
                               : _("changed %s (it replaced no configuration)"),
                           joined(entry.changed))
                        .c_str());
    }
    return kDone;
}

int show_history(const std::string& number, bool json, bool raw) {
    const History history;
    const HistoryEntry entry = numbered_entry(history, number).entry;
    const EepromImage image = kept_image(history, entry);
    if (json) { // an image without 55 99 too: signature_ok tells it
        std::fputs(show_json(image).c_str(), stdout);
    } else if (raw || entry.kind != BeforeImage::Configured) {
        std::fputs(raw_text(image).c_str(), stdout);
    } else {
        std::fputs(show_text(image, false).c_str(), stdout);
    }
    return kDone;
}

int restore_history(SwitchTools& tools, const std::string& number, bool force,
                    const HistoryUse& use, int tries, bool json) {
    const History history;
    // Without a number this is an undo, which looks only at writes on the setting in use. A number
    // can pick any entry, also one written on another setting.
    const NumberedEntry numbered =
        number.empty() ? last_on(history, tools.setting()) : numbered_entry(history, number);
    const HistoryEntry& entry = numbered.entry;
    const EepromImage target = kept_image(history, entry);
    const std::string time = readable_time(entry.time);
    const char* const writer = writer_name(entry.writer);
    // Refused before the read below, so an image that will not be written costs no access to the
    // switch.
    if (!goodread(target) && !force) {
        throw Failure(
            kBadCommandLine,
            filled(_("the image that the write of %s (%s) replaced does not begin with 55 "
                     "99, so it is no configuration; --force writes it all the same"),
                   time, writer));
    }
    const ReadOutcome before = tools.read(tries);
    std::optional<std::size_t> written;
    // When the images are the same, nothing is written and no entry is added to the history.
    // written then stays empty, which the answers below tell apart from a count.
    if (before.image != target) {
        // The restore is recorded like any other write if the history is kept. It is then the
        // newest entry on this setting, so a second undo brings back what the first one replaced.
        written = write_keeping_before(tools, before, target, use, CellsWritten::Changed);
    }
    if (json) {
        // The entry keeps the number it had when it was looked up. If this write was recorded, the
        // list now shows it one further down.
        print_json(write_json({{"entry", entry_json(history, numbered)}}, before.image, target,
                              written, false));
    } else if (!written) {
        std::printf("%s\n", filled(_("the switch holds the image that the write of %s (%s) "
                                     "replaced already; nothing written"),
                                   time, writer)
                                .c_str());
    } else {
        std::printf("%s\n%s",
                    filled(_("written and checked: the image that the write of %s (%s) "
                             "replaced"),
                           time, writer)
                        .c_str(),
                    changes(before.image, target).c_str());
    }
    return kDone;
}

} // namespace q7352::cli
