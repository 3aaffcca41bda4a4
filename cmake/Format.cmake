# SPDX-License-Identifier: GPL-3.0-or-later
# `format` rewrites the sources in the style of .clang-format; `format-check` only reports
# the files that differ (and fails when one does).
find_program(ZM_CLANG_FORMAT NAMES clang-format clang-format-14)
if(ZM_CLANG_FORMAT)
  file(GLOB_RECURSE ZM_FORMAT_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h
    ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/core/*.h
    ${CMAKE_SOURCE_DIR}/input/*.cpp ${CMAKE_SOURCE_DIR}/input/*.h
    ${CMAKE_SOURCE_DIR}/scene/*.cpp ${CMAKE_SOURCE_DIR}/scene/*.h
    ${CMAKE_SOURCE_DIR}/packs/*.cpp ${CMAKE_SOURCE_DIR}/packs/*.h
    ${CMAKE_SOURCE_DIR}/appearance/*.cpp ${CMAKE_SOURCE_DIR}/appearance/*.h
    ${CMAKE_SOURCE_DIR}/calendar/*.cpp ${CMAKE_SOURCE_DIR}/calendar/*.h
    ${CMAKE_SOURCE_DIR}/login/*.cpp ${CMAKE_SOURCE_DIR}/login/*.h
    ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.h
    ${CMAKE_SOURCE_DIR}/sound/*.cpp ${CMAKE_SOURCE_DIR}/sound/*.h
    ${CMAKE_SOURCE_DIR}/tools/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.h ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
  add_custom_target(format
    COMMAND ${ZM_CLANG_FORMAT} --style=file -i ${ZM_FORMAT_SOURCES}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} COMMENT "Formatting the sources" VERBATIM)
  add_custom_target(format-check
    COMMAND ${ZM_CLANG_FORMAT} --style=file --dry-run --Werror ${ZM_FORMAT_SOURCES}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} COMMENT "Checking the format of the sources" VERBATIM)
endif()
