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
