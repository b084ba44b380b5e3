// The statically linked QML module "Ferrow" for the suites of this binary.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(FerrowPlugin)
