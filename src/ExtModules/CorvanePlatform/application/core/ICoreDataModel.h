#pragma once

#include <QString>
#include <QStringList>

class QObject;

// What the core services need of the platform data model: its QObject side
// (moved into "DMThread" on registration) and the named value lists that the
// configuration keys offer for editing. The data-model base of the application
// frame derives from this interface.
class ICoreDataModel
{
public:
    virtual ~ICoreDataModel() = default;

    virtual QObject *dataModelObject() = 0;
    // The list registered under the name; an empty list when none was.
    virtual QStringList getConfigList(const QString &name) const = 0;
};
