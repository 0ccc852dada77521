// Stands for Qt's Wayland platform plug-in where a test needs Qt to have one: only its metadata
// is ever read.

#include <QObject>

class FakeWaylandPlatform : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "FakeWaylandPlatform.json")
};

#include "FakeWaylandPlatform.moc"
