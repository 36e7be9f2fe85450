# Sources are collected per folder, so a new class is a new file and nothing else.
function(kx_glob_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.ui)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Shared precompiled Qt headers for the widget targets.
set(KX_QT_PCH <QtCore> <QtGui> <QtWidgets> <memory> <vector> <string> <expected>)

# Qt's code generators (moc, uic) of a target run again when its list of sources changes. Ninja
# reruns them only for the files their last run saw, so a source or form added to a folder of an
# existing build would get no generated code ("foo.moc: No such file or directory"): forget their
# last run whenever the list differs from the one of the previous configure.
function(kx_autogen_follows_sources target)
  list(SORT ARGN)
  string(JOIN "\n" listing ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${stamp})
    file(READ ${stamp} previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${stamp} "${listing}")
  endif()
endfunction()
