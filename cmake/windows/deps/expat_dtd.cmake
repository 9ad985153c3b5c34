# cmake -DCONFIG=expat_config.h -P expat_dtd.cmake: defines XML_DTD as 1 in expat's configured
# header, the value Debian's patches test.
file(READ "${CONFIG}" text)
string(REGEX REPLACE "(^|\n)#define XML_DTD(\n|$)" "\\1#define XML_DTD 1\\2" text "${text}")
file(WRITE "${CONFIG}" "${text}")
