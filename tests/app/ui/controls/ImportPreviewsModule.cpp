// The statically linked QML module "FerrowPreviews" (the pages screens
// draws) for the suites of this binary.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(FerrowPreviewsPlugin)
