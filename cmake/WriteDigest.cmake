# A script: writes the SHA-256 of INPUT to OUTPUT, as a C++ string literal.

file(SHA256 ${INPUT} digest)
file(WRITE ${OUTPUT} "\"${digest}\"\n")
