/*
 * Enters the client with its QML plugin linked in statically.
 */
#include "app/application.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

int main(int argc, char *argv[])
{
    return corvana::runClient(argc, argv);
}
