cmake_minimum_required(VERSION 3.21)

# The include check: run as `cmake -DSOURCE_DIR=<repository> -P include_check.cmake`; fails with
# every offending line. Three rules hold under src/:
#   - a rule file (any file outside a forms/ folder, except the programs' main files in src/app)
#     includes no forms/ header: rules are tested without windows and link no Widgets;
#   - core includes no other folder of src/: every subsystem builds on core, never the reverse;
#   - a folder of src/ includes another only in the directions written below, once;
#   - a window file (forms/ or src/app) neither builds nor runs SQL: no QSqlQuery or QSqlDatabase,
#     no statement text, no query, scalar or exec of the data module; its rules do that.

# <folder>:<folders it may include besides itself and core>. A folder of src/ missing here fails
# the check, so a new subsystem states its directions when it is added.
set(LV_ALLOWED_DIRECTIONS
  "core:"
  "admin:practice"
  "bank:"
  "papers:bank"
  "practice:bank"
  "transfer:bank"
  "dupscan:"
  "setup:transfer bank"
  "seekpane:"
  "mathpane:"
  "app:admin bank papers practice transfer")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "include_check.cmake needs -DSOURCE_DIR=<repository>")
endif()

foreach(entry ${LV_ALLOWED_DIRECTIONS})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(LENGTH parts n)
  set(allowed_${folder} core ${folder})
  if(n GREATER 1)
    list(GET parts 1 more)
    string(REPLACE " " ";" more "${more}")
    list(APPEND allowed_${folder} ${more})
  endif()
  if(folder STREQUAL "core")
    set(allowed_core core)
  endif()
  set(known_${folder} TRUE)
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
list(SORT files)
set(faults "")
foreach(rel ${files})
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  if(NOT known_${folder})
    list(APPEND faults "src/${rel}: src/${folder} has no allowed directions in tests/include_check.cmake")
    continue()
  endif()
  set(is_form FALSE)
  if(rel MATCHES "(^|/)forms/" OR folder STREQUAL "app")
    set(is_form TRUE)
  endif()
  if(is_form)
    file(STRINGS ${SOURCE_DIR}/src/${rel} sql_lines
         REGEX "QSql(Query|Database)|\"[ \t]*([Ss][Ee][Ll][Ee][Cc][Tt]|[Ii][Nn][Ss][Ee][Rr][Tt] [Ii][Nn][Tt][Oo]|[Uu][Pp][Dd][Aa][Tt][Ee]|[Dd][Ee][Ll][Ee][Tt][Ee] [Ff][Rr][Oo][Mm])[ \t]|MainData\\(\\)\\.(query|scalar|exec)\\(")
    foreach(line ${sql_lines})
      # A statement's semicolon splits its line in two; the empty rest is no finding.
      string(STRIP "${line}" line)
      if(NOT line STREQUAL "")
        list(APPEND faults "src/${rel}: a window runs SQL: ${line}")
      endif()
    endforeach()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue() # a header of the same folder or a generated one (ui_*.h)
    endif()
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(NOT EXISTS ${SOURCE_DIR}/src/${header})
      continue() # not one of ours
    endif()
    if(NOT is_form AND header MATCHES "(^|/)forms/")
      list(APPEND faults "src/${rel}: a rule file includes the window header ${header}")
    endif()
    list(FIND allowed_${folder} ${target} found)
    if(found EQUAL -1)
      list(APPEND faults "src/${rel}: ${folder} may not include ${header}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "include check: ${count} line(s) against the layering:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "include check: ${count} files follow the layering")
