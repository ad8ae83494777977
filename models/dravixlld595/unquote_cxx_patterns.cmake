# Removes the quotes around the C++ name patterns of a version script.
file(READ ${MAP} text)
string(REGEX REPLACE "\"([A-Za-z_][A-Za-z0-9_:]*\\*)\";" "\\1;" text "${text}")
file(WRITE ${MAP} "${text}")
