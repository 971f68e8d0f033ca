# Writes a C++ source that embeds every file below SOURCE_DIR byte for byte (assembler .incbin),
# with a table of (key, bytes). KIND is "assets" (keys are "/" + the relative path) or
# "migrations" (keys are the file names).
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false ${SOURCE_DIR}/*)
list(SORT files)

set(asm "")
set(decls "")
set(entries "")
set(index 0)
foreach(rel IN LISTS files)
  set(symbol "quillon_${KIND}_${index}")
  if(KIND STREQUAL "assets")
    set(key "/${rel}")
  else()
    set(key "${rel}")
  endif()
  string(APPEND asm "    \".balign 16\\n.global ${symbol}\\n${symbol}:\\n.incbin \\\"${SOURCE_DIR}/${rel}\\\"\\n.global ${symbol}_end\\n${symbol}_end:\\n.byte 0\\n\"\n")
  string(APPEND decls "extern \"C\" const char ${symbol}[];\nextern \"C\" const char ${symbol}_end[];\n")
  set(digest "")
  if(KIND STREQUAL "migrations")
    file(SHA384 ${SOURCE_DIR}/${rel} digest)
  endif()
  string(APPEND entries "    {\"${key}\", std::string_view(${symbol}, static_cast<std::size_t>(${symbol}_end - ${symbol})), \"${digest}\"},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(KIND STREQUAL "assets")
  set(function "embedded_assets")
else()
  set(function "embedded_migrations")
endif()

set(content "// Generated at build time; do not edit.
#include <span>
#include \"utils/embedded.hpp\"

asm(\".section .rodata\\n\"
${asm}    \".previous\\n\");

${decls}
namespace quillon {

std::span<const EmbeddedFile> ${function}() {
  static const EmbeddedFile files[] = {
${entries}    {\"\", std::string_view()},
  };
  return std::span<const EmbeddedFile>(files, ${index});
}

}  // namespace quillon
")

if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
  if(previous STREQUAL content)
    file(TOUCH_NOCREATE ${OUTPUT})
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
