# Renders one of the window's SVG drawings to the PNGs a build without Qt's
# SVG module loads: OUT.png (1x), OUT@2x.png, and for each top-level layer
# <g id="ID"> OUT.ID@2x.png, the drawing with the other layers hidden, so the
# layer lies where it lies in the whole.
#   cmake -DRSVG=rsvg-convert -DSVG=in.svg -DOUT=folder/name [-DLAYERS=a,b] -P render_picture.cmake
cmake_minimum_required(VERSION 3.20)

string(REPLACE "," ";" LAYERS "${LAYERS}")

get_filename_component(folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
foreach(zoom IN ITEMS 1 2)
  set(png "${OUT}.png")
  if(zoom EQUAL 2)
    set(png "${OUT}@2x.png")
  endif()
  execute_process(COMMAND "${RSVG}" --zoom ${zoom} --output "${png}" "${SVG}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "rsvg-convert could not render ${SVG}")
  endif()
endforeach()

file(READ "${SVG}" drawing)
foreach(layer IN LISTS LAYERS)
  set(alone "${drawing}")
  foreach(other IN LISTS LAYERS)
    if(NOT other STREQUAL layer)
      string(REPLACE "<g id=\"${other}\"" "<g id=\"${other}\" display=\"none\"" alone "${alone}")
    endif()
  endforeach()
  set(svg "${OUT}.${layer}.svg")
  file(WRITE "${svg}" "${alone}")
  execute_process(COMMAND "${RSVG}" --zoom 2 --output "${OUT}.${layer}@2x.png" "${svg}"
    RESULT_VARIABLE failed)
  file(REMOVE "${svg}")
  if(failed)
    message(FATAL_ERROR "rsvg-convert could not render layer ${layer} of ${SVG}")
  endif()
endforeach()
