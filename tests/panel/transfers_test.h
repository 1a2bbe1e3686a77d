// SPDX-License-Identifier: GPL-2.0-or-later
// The command bar against the real romdump and romburn and the simulated switch: files,
// edit mode, exit, reading and writing the switch, one file of tests for each command, one
// for the history of sets and one for what only an X server shows; Qt Test runs them in the order
// declared here. Each test gets an apppath of its own (station.h), with a blank in its name unless
// it asks for another, holding the tools and the switch's cell file. allowio there is the probe,
// which counts the runs and then becomes the tool it names, unless a test puts the real one in its
// place.
#pragma once

#include <QObject>

class TransfersTest : public QObject {
    Q_OBJECT

private slots:
    // transfers_files_test.cpp
    void load_a_file_of_128_bytes();
    void load_keeps_the_fields_past_a_short_file_data();
    void load_keeps_the_fields_past_a_short_file();
    void save_writes_54_bytes_and_keeps_a_tail_data();
    void save_writes_54_bytes_and_keeps_a_tail();
    void cancel_changes_nothing_data();
    void cancel_changes_nothing();
    void an_unopenable_file_loads_nothing_data();
    void an_unopenable_file_loads_nothing();
    void a_save_that_fails_is_told();

    // transfers_edit_exit_test.cpp
    void edit_mode_unlocks_typing_and_locks_it_again();
    void exit_leaves_a_running_writer_to_finish();
    void exit_during_a_pause_ends_the_read();

    // transfers_read_test.cpp
    void read_loads_the_switch_image();
    void read_without_the_signature_gives_up_after_seven_runs_data();
    void read_without_the_signature_gives_up_after_seven_runs();
    void a_stale_temp_dat_is_not_taken_for_a_read();
    void every_choice_reads_the_port_it_is_given_data();
    void every_choice_reads_the_port_it_is_given();
    void an_unset_port_is_the_default_for_every_choice_data();
    void an_unset_port_is_the_default_for_every_choice();
    void a_remembered_port_that_cannot_be_taken_is_told_data();
    void a_remembered_port_that_cannot_be_taken_is_told();

    // transfers_set_test.cpp
    void set_stages_all_fields_and_writes_the_switch();
    void read_click_set_read_changes_exactly_that_byte();
    void set_tells_what_became_of_the_write_data();
    void set_tells_what_became_of_the_write();
    void set_checks_the_switch_over_an_i2c_adapter();
    void a_read_or_check_that_breaks_off_is_told_and_keeps_the_fields_data();
    void a_read_or_check_that_breaks_off_is_told_and_keeps_the_fields();
    void a_tools_reason_comes_in_the_windows_language_data();
    void a_tools_reason_comes_in_the_windows_language();
    void a_set_writes_only_bytes_that_a_read_or_load_brought_data();
    void a_set_writes_only_bytes_that_a_read_or_load_brought();
    void a_blank_switch_is_set_up_from_the_factory_image();
    void a_set_refuses_fields_that_show_no_byte_data();
    void a_set_refuses_fields_that_show_no_byte();
    void a_switch_that_stops_answering_is_told_part_written();
    void a_set_that_cannot_start_takes_the_confirmation_down_data();
    void a_set_that_cannot_start_takes_the_confirmation_down();
    void a_writer_that_found_no_image_is_no_write();

    // transfers_check_test.cpp
    void a_check_that_cannot_read_back_is_told_as_a_read_data();
    void a_check_that_cannot_read_back_is_told_as_a_read();
    void the_check_waits_for_the_last_write_cycle_data();
    void the_check_waits_for_the_last_write_cycle();
    void read_and_set_wait_for_the_check();
    void closing_ends_the_set_untold_data();
    void closing_ends_the_set_untold();
    void the_check_waits_a_whole_write_cycle_from_the_writers_end();
    void a_check_whose_reader_stored_nothing_finds_no_earlier_read();
    void closing_during_the_wait_starts_no_check();

    // transfers_history_test.cpp
    void the_set_keeps_the_switchs_image_not_its_fields_data();
    void the_set_keeps_the_switchs_image_not_its_fields();
    void a_set_after_a_broken_write_keeps_what_the_switch_holds_then();
    void a_history_that_cannot_be_written_stops_the_set_data();
    void a_history_that_cannot_be_written_stops_the_set();
    void a_kept_entry_loads_through_the_load_dialog();

    // transfers_tools_test.cpp
    void a_start_folder_that_is_no_valid_text_is_used_as_it_is_data();
    void a_start_folder_that_is_no_valid_text_is_used_as_it_is();
    void a_start_folder_gone_at_start_up_is_told_once_data();
    void a_start_folder_gone_at_start_up_is_told_once();
    void a_command_that_cannot_start_is_told_once_data();
    void a_command_that_cannot_start_is_told_once();
    void a_tool_that_ends_refused_is_told_once_data();
    void a_tool_that_ends_refused_is_told_once();
    void the_tools_own_reason_is_told_under_the_message_data();
    void the_tools_own_reason_is_told_under_the_message();
    void a_port_in_use_is_told_as_busy_data();
    void a_port_in_use_is_told_as_busy();
    void a_tool_that_cannot_run_is_told_alike_on_both_paths_data();
    void a_tool_that_cannot_run_is_told_alike_on_both_paths();

    // transfers_x11_test.cpp
    void the_notice_stands_over_the_window_and_goes_by_itself();
    void a_click_under_the_notice_reaches_the_window();
    void the_focus_stays_on_the_command_data();
    void the_focus_stays_on_the_command();
};
