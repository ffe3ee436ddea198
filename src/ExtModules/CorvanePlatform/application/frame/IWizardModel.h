#pragma once

#include <QMap>
#include <QString>

class QIODevice;

// What the data model needs of the configuration wizard's model (the wizard
// engine of the platform screens implements it): whether a wizard is loaded,
// loading one from an open file, and the answers keyed by the step's
// configuration destination.
class IWizardModel
{
public:
    virtual ~IWizardModel() = default;

    virtual bool isEmpty() const = 0;
    // False when the file is unusable; the model is empty then.
    virtual bool load(QIODevice *device) = 0;
    // all = false: only the answered steps.
    virtual QMap<QString, QString> answerMap(bool all) const = 0;
};
