# Runs the generator into a fresh directory and checks every output against
# the committed copy. Called by ctest with GENERATOR, SOURCE_DIR, OUTPUT_DIR
# and FILES (a list) defined.

file(REMOVE_RECURSE "${OUTPUT_DIR}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")

execute_process(COMMAND "${GENERATOR}" "${OUTPUT_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "generator failed: ${result}")
endif()

set(stale "")
foreach(name IN LISTS FILES)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E compare_files
            "${SOURCE_DIR}/${name}" "${OUTPUT_DIR}/${name}"
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        list(APPEND stale "${name}")
    endif()
endforeach()

if(stale)
    message(FATAL_ERROR
        "committed pictures differ from the generator's output: ${stale}\n"
        "regenerate them with: ${GENERATOR} ${SOURCE_DIR}")
endif()
