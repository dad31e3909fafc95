# Installing and packaging. The application, the host program and the MCP
# server go side by side into bin/ under the prefix, where
# developer-tools-mcp finds developer-tools beside itself; CPack makes one
# Debian package of the three, its dependencies read from the libraries
# they link.
include(GNUInstallDirs)
install(TARGETS developer-tools vexlin-host developer-tools-mcp
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME "vexlin-developer-tools")
set(CPACK_PACKAGE_VERSION "0.1.0")
set(CPACK_PACKAGE_VENDOR "Vexlin")
set(CPACK_PACKAGE_CONTACT "Vexlin developer tools maintainers <maintainers@vexlin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Vexlin developer tools: the plug-in, its host program and a Model Context Protocol server")
set(CPACK_PACKAGE_DESCRIPTION
    "developer-tools is the software-engineering plug-in of the Vexlin assistant platform; vexlin-host drives it \
from the command line; developer-tools-mcp serves its tools to any Model Context Protocol client over standard \
input and output.")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The project's own toolchains are found or installed at run time; these
# make the common ones work at once.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, ripgrep")
include(CPack)
