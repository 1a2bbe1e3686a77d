# SPDX-License-Identifier: GPL-2.0-or-later
# Read by ctest: adds a test guest.PROGRAM.CASE for each case of each guest program, which
# reports the outcome that the guest recorded for it.
foreach(program IN LISTS guest_programs)
    get_filename_component(program_name "${program}" NAME)
    execute_process(COMMAND "${program}" --gtest_list_tests
                    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        # A program that cannot list its cases fails here, where it says why.
        add_test(guest.${program_name}.listing "${program}" --gtest_list_tests)
        set_tests_properties(guest.${program_name}.listing PROPERTIES LABELS guest)
        continue()
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^  ([^ ]+)")
            set(case_name "${program_name}.${suite}${CMAKE_MATCH_1}")
            add_test(guest.${case_name} "${guest_case_result}" "${guest_share}" "${case_name}")
            set_tests_properties(guest.${case_name} PROPERTIES
                FIXTURES_REQUIRED guest LABELS guest SKIP_RETURN_CODE 77
                TIMEOUT ${guest_case_timeout})
        elseif(line MATCHES "^([^ ].*)$")
            set(suite "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
