// What the program remembers of the screen layout goes to a folder of the test program's own,
// never into the user's configuration: named before main(), so before Qt first asks where the
// user's settings live. Linked into every test program as an object of its own (a static
// library would leave it out, nothing referring to it).

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

struct ConfigHome {
    QTemporaryDir dir;
    ConfigHome() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path())); }
};
const ConfigHome g_configHome;

} // namespace
