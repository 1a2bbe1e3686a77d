// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated switch behind the port: the stored chip of sim/ on an open-drain SDA line,
// a simulated clock, and optionally a VCD trace of the two lines. A write cycle still under
// way when the run ends goes on after it: its cells are stored at once, and the next run
// finds the chip busy for what is left of it, as a real tool started right after the last
// one would.
//
// Setting: "FILE[,option...]" with the options
//   absent        no EEPROM on the line: SDA only floats high
//   stuck-sda     the EEPROM holds SDA low at the start, as a read cut short leaves it,
//                 until the PC clocks its byte out
//   present-when=PATH  the EEPROM is on the line only while PATH exists when the port
//                 opens: a switch plugged in and out between runs
//   wp-when=PATH  wp while PATH exists when the port opens
//   twr=MS        the write-cycle time in milliseconds (default 5)
//   wp            the chip's WP pin is high: it acknowledges writes and stores nothing
//   fail-after=N  the EEPROM drops off the bus after N completed write cycles
//   trace=PATH    write the resolved SCL and SDA levels to PATH as a VCD trace; a run
//                 that sends nothing, one that only opens the port and lets go, leaves an
//                 earlier trace there as it was
#include "base/file_descriptor.h"
#include "base/files.h"
#include "base/message_text.h"
#include "base/open_known.h"
#include "link/port.h"
#include "link/port_kinds.h"
#include "link/setting_text.h"
#include "sim/cell_store.h"
#include "sim/stored_chip.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace q7352 {

namespace {

using std::chrono::nanoseconds;

// A count of the busy delay and one port access, as on a PC of the switch's day.
constexpr nanoseconds kCountTime{50};
constexpr nanoseconds kAccessTime{1000};

// The status bits that carry no SDA read as this, so a reader that forgets to mask them
// gets a wrong byte.
constexpr std::uint8_t kStatusPattern = 0x87;
constexpr unsigned kLongestWriteCycleMs = 60000;

struct Settings {
    std::string file;
    sim::ChipSettings chip;
    std::string trace;
};

// Fills settings from "FILE[,option...]"; returns the reason when it can't.
std::string parse_settings(std::string_view text, Settings& settings) {
    const SettingFields fields = split_setting(text);
    // The file where the name's links lead: its lock is beside it, the same for every
    // name of the file, so that no two runs through two names hold two locks.
    settings.file = follow_links(std::string(fields.argument)).string();
    if (settings.file.empty()) {
        return _("no cell file named after sim:");
    }
    if (auto repeated = repeated_option(fields)) {
        return *repeated;
    }
    for (const SettingOption& option : fields.options) {
        const std::string_view value_text = option.value.value_or("");
        const bool flag = !option.value;
        unsigned value = 0;
        if (flag && option.key == "absent") {
            settings.chip.absent = true;
        } else if (flag && option.key == "stuck-sda") {
            settings.chip.held_in_read = true;
        } else if (flag && option.key == "wp") {
            settings.chip.write_protected = true;
        } else if (!flag && option.key == "twr") {
            if (!parse_count(value_text, value) || value > kLongestWriteCycleMs) {
                return filled(_("twr= takes whole milliseconds up to %s, not \"%s\""),
                              kLongestWriteCycleMs, value_text);
            }
            settings.chip.write_cycle = std::chrono::milliseconds(value);
        } else if (!flag && option.key == "fail-after") {
            if (!parse_count(value_text, value)) {
                return filled(_("fail-after= takes a count of write cycles, not \"%s\""),
                              value_text);
            }
            settings.chip.fail_after = value;
        } else if (!flag && option.key == "present-when" && !value_text.empty()) {
            settings.chip.absent = ::access(std::string(value_text).c_str(), F_OK) != 0;
        } else if (!flag && option.key == "wp-when" && !value_text.empty()) {
            settings.chip.write_protected = ::access(std::string(value_text).c_str(), F_OK) == 0;
        } else if (!flag && option.key == "trace" && !value_text.empty()) {
            settings.trace = std::string(value_text);
        } else {
            return filled(_("unknown option \"%s\"; use absent, stuck-sda, present-when=PATH, "
                            "twr=MS, wp, wp-when=PATH, fail-after=N or trace=PATH"),
                          option.text);
        }
    }
    return {};
}

// The two lines as a value change dump, one tick a nanosecond of simulated time. The file
// is opened at once, so that one that cannot be written is told when the port opens, and
// emptied only when the first levels come.
class Trace {
public:
    // Creates the trace, or takes an ordinary file of that name. Nothing else is opened: a
    // FIFO named as the trace would hold the run up, and a device act on its opening.
    static std::unique_ptr<Trace> open(const std::string& path, std::string& error) {
        KnownFile found =
            open_or_create_known(path.c_str(), O_WRONLY | O_NOCTTY, 0666, ordinary_file);
        if (found.wrong_kind()) {
            // TRANSLATORS: the trace's path, then what it names: "a FIFO".
            error = filled(_("cannot write the trace %s: it is %s, not an ordinary file"), path,
                           file_kind(found.info));
            return nullptr;
        }
        FileDescriptor fd = std::move(found.fd);
        const int failure = found.error;
        std::FILE* file = fd.valid() ? ::fdopen(fd.get(), "w") : nullptr;
        if (!file) {
            error = filled(_("cannot write the trace %s: %s"), path,
                           errno_text(fd.valid() ? errno : failure));
            return nullptr;
        }
        fd.release(); // the stream's now
        return std::unique_ptr<Trace>(new Trace(file, path));
    }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace() {
        const bool failed = failed_ || std::ferror(file_) != 0;
        if (std::fclose(file_) != 0 || failed) {
            std::fputs(filled(_("simulated switch: the trace %s is incomplete\n"), path_).c_str(),
                       stderr);
        }
    }

    bool started() const { return started_; }

    void levels(bool scl, bool sda, nanoseconds now) {
        if (started_ && scl == scl_ && sda == sda_) {
            return;
        }
        if (!started_) {
            begin();
        }
        if (!started_ || now != last_) {
            std::fprintf(file_, "#%lld\n", static_cast<long long>(now.count()));
            last_ = now;
        }
        if (!started_ || scl != scl_) {
            std::fprintf(file_, "%d!\n", scl ? 1 : 0);
        }
        if (!started_ || sda != sda_) {
            std::fprintf(file_, "%d\"\n", sda ? 1 : 0);
        }
        started_ = true;
        scl_ = scl;
        sda_ = sda;
    }

    // Closes the dump at the time the run ended.
    void end(nanoseconds now) {
        if (started_ && now != last_) {
            std::fprintf(file_, "#%lld\n", static_cast<long long>(now.count()));
        }
    }

private:
    Trace(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

    // An earlier trace goes only now.
    void begin() {
        if (::ftruncate(::fileno(file_), 0) != 0) {
            failed_ = true;
        }
        std::fputs("$timescale 1 ns $end\n"
                   "$scope module switch $end\n"
                   "$var wire 1 ! SCL $end\n"
                   "$var wire 1 \" SDA $end\n"
                   "$upscope $end\n"
                   "$enddefinitions $end\n",
                   file_);
    }

    std::FILE* file_;
    std::string path_;
    bool failed_ = false;
    bool started_ = false;
    bool scl_ = false;
    bool sda_ = false;
    nanoseconds last_{0};
};

class SimPort final : public Port {
public:
    SimPort(std::unique_ptr<sim::StoredChip> chip, std::unique_ptr<Trace> trace)
        : chip_(std::move(chip)), trace_(std::move(trace)) {
        drive();
    }

    ~SimPort() override {
        chip_->wait(now_);
        if (trace_) {
            trace_->end(now_);
        }
    }

    void portwrite(std::uint16_t address, std::uint8_t value) override {
        start_trace();
        now_ += kAccessTime;
        if (address == kDataRegister) {
            data_ = value;
        } else if (address == kControlRegister) {
            control_ = value;
        }
        update();
    }

    std::uint8_t portread(std::uint16_t address) override {
        start_trace();
        now_ += kAccessTime;
        update();
        if (address == kStatusRegister) {
            return kStatusPattern | (chip_->sda() ? kSdaInBit : 0);
        }
        if (address == kDataRegister) {
            return data_;
        }
        if (address == kControlRegister) {
            return control_;
        }
        return 0xFF;
    }

    void countstep() override { now_ += kCountTime; }

    nanoseconds elapsed() const override { return now_; }

private:
    void drive() { chip_->drive(control_ & kSclBit, data_ & kSdaOutBit, now_); }

    // The trace begins at the first access, with the levels that stood since the port opened.
    void start_trace() {
        if (trace_ && !trace_->started()) {
            trace_->levels(chip_->scl(), chip_->sda(), now_);
        }
    }

    void update() {
        drive();
        if (trace_) {
            trace_->levels(chip_->scl(), chip_->sda(), now_);
        }
    }

    std::unique_ptr<sim::StoredChip> chip_;
    std::unique_ptr<Trace> trace_;

    // The previous run left both lines high.
    std::uint8_t data_ = kSdaOutBit;
    std::uint8_t control_ = kSclBit;
    nanoseconds now_{0};
};

} // namespace

OpenedPort open_sim_port(std::string_view arguments) {
    Settings settings;
    if (auto error = parse_settings(arguments, settings); !error.empty()) {
        return {nullptr, std::move(error)};
    }
    std::string error;
    bool busy = false;
    auto chip =
        sim::StoredChip::open(settings.file, settings.chip, _("simulated switch"), error, &busy);
    if (!chip) {
        return {nullptr, std::move(error), busy};
    }
    std::unique_ptr<Trace> trace;
    if (!settings.trace.empty()) {
        trace = Trace::open(settings.trace, error);
        if (!trace) {
            chip->abandon();
            return {nullptr, std::move(error)};
        }
    }
    return {std::make_unique<SimPort>(std::move(chip), std::move(trace)), {}};
}

namespace {

TakenLock hold_cells(std::string_view arguments) {
    Settings settings;
    if (std::string error = parse_settings(arguments, settings); !error.empty()) {
        return {.fd = {}, .error = std::move(error)};
    }
    return sim::CellStore::hold_lock(settings.file);
}

} // namespace

const PortKind kSimKind = {
    kSimForm,
    {
        .open_port = open_sim_port,
        .offered =
            [] {
                return OfferedPorts{_("the simulated switch"), {{"sim:FILE", {}}}, {}};
            },
        .hold = hold_cells,
    },
};

} // namespace q7352
