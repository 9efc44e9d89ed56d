# Debian package (CPack).
