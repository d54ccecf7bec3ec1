# libjpeg-turbo as the imported target zav::libjpeg: the static win64 build
# that scripts/build-libjpeg-turbo makes from Debian's source for the Windows
# build, and Debian's libjpeg62-turbo-dev (the same source and version) for
# the native ones.
if(WIN32)
  set(ZAV_LIBJPEG_TURBO_WIN64 "${zav_cache_dir}/libjpeg-turbo-win64" CACHE PATH
      "libjpeg-turbo built for win64 by scripts/build-libjpeg-turbo (include/, lib/libjpeg.a)")
  set(jpeg_root ${ZAV_LIBJPEG_TURBO_WIN64})
  if(NOT EXISTS ${jpeg_root}/lib/libjpeg.a)
    message(FATAL_ERROR "no libjpeg-turbo for win64 in ${jpeg_root}: run scripts/setup (scripts/build-libjpeg-turbo)")
  endif()
  add_library(zav::libjpeg STATIC IMPORTED GLOBAL)
  set_target_properties(zav::libjpeg PROPERTIES
    IMPORTED_LOCATION ${jpeg_root}/lib/libjpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${jpeg_root}/include)
else()
  find_path(ZAV_JPEGLIB_INCLUDE jpeglib.h)
  find_library(ZAV_JPEGLIB_LIBRARY NAMES jpeg)
  if(NOT ZAV_JPEGLIB_INCLUDE OR NOT ZAV_JPEGLIB_LIBRARY)
    message(FATAL_ERROR "no libjpeg-turbo: run scripts/setup (it installs libjpeg62-turbo-dev)")
  endif()
  add_library(zav::libjpeg UNKNOWN IMPORTED GLOBAL)
  set_target_properties(zav::libjpeg PROPERTIES
    IMPORTED_LOCATION ${ZAV_JPEGLIB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ZAV_JPEGLIB_INCLUDE})
endif()
