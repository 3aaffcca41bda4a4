// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/KnockSound.h"

#include "core/AppInfo.h"
#include "core/Logging.h"

#include "sound/CanberraLibrary.h"

#include <QFileInfo>

namespace {

// Plays the knock through a libcanberra context that the constructor sets up in order: sample
// file, library, context, driver, properties, connection, cached sample. The first step that fails
// leaves its reason in m_problem and the player silent. From then on m_ca carries the state:
// non-null means knock() may play, null means it returns at once and available() is false. A play
// that finds the server gone destroys the context, and this object never makes a second one, so
// its owner has to build a new player.
constexpr const char* kEventId = "zorbel-merit-knock";

class CanberraKnockSound final : public KnockSound {
public:
    // The path is made absolute and kept as bytes in m_path because knock() names the file again
    // later, when the working directory may have changed.
    CanberraKnockSound(const QString& wavPath, const CanberraLibrary* lib, const QString& libraryProblem)
        : m_path(QFileInfo(wavPath).absoluteFilePath().toLocal8Bit()), m_lib(lib)
    {
        if (!QFileInfo(wavPath).isFile()) {
            m_problem = QStringLiteral("no knock sample at %1").arg(wavPath);
            return;
        }
        if (!m_lib) {
            m_problem = libraryProblem;
            return;
        }
        // Each step runs only while rc is still CA_SUCCESS, so after the chain rc holds the code
        // of the first step that failed.
        int rc = m_lib->create(&m_ca);
        // The PulseAudio protocol: the sample cache makes a knock cheap and quick to start.
        if (rc == CA_SUCCESS)
            rc = m_lib->setDriver(m_ca, "pulse");
        if (rc == CA_SUCCESS)
            rc = m_lib->changeProps(m_ca, CA_PROP_APPLICATION_NAME, "Zorbel Merit", CA_PROP_APPLICATION_ID,
                                         ZM_APP_ID, CA_PROP_APPLICATION_ICON_NAME, ZM_APP_ID, nullptr);
        if (rc == CA_SUCCESS)
            rc = m_lib->open(m_ca);
        if (rc == CA_SUCCESS)
            rc = m_lib->cache(m_ca, CA_PROP_EVENT_ID, kEventId, CA_PROP_MEDIA_FILENAME, m_path.constData(),
                                  CA_PROP_MEDIA_ROLE, "event", nullptr);
        if (rc != CA_SUCCESS) {
            m_problem = QStringLiteral("no sound server for the knock (%1)").arg(QString::fromUtf8(m_lib->strerror(rc)));
            close();
            return;
        }
        qCDebug(lcSound) << "knock sample cached from" << wavPath;
    }
    ~CanberraKnockSound() override { close(); }

    bool available() const override { return m_ca != nullptr; }
    QString problem() const override { return m_problem; }

    void knock() override
    {
        // m_ca can be set only through a non-null m_lib, so this one test guards the library
        // pointer too.
        if (!m_ca)
            return;
        // The file is named too: a server that lost its cache (restarted) is streamed the sample.
        const int rc = m_lib->play(m_ca, 0, CA_PROP_EVENT_ID, kEventId, CA_PROP_MEDIA_FILENAME, m_path.constData(),
                                       CA_PROP_MEDIA_ROLE, "event", nullptr);
        if (rc == CA_ERROR_DISCONNECTED || rc == CA_ERROR_STATE) {
            // The server went away (restarted, or the session's sound moved): this context is
            // dead, and a new one is set up once a server answers again.
            m_problem = QStringLiteral("the sound server went away (%1)").arg(QString::fromUtf8(m_lib->strerror(rc)));
            close();
        } else if (rc != CA_SUCCESS && !m_playFailureLogged) {
            // One warning per run of failures: fail, fail, success, fail logs twice, because a
            // success clears the flag.
            m_playFailureLogged = true;
            qCWarning(lcSound) << "the knock could not be played (" << m_lib->strerror(rc) << ")";
        } else if (rc == CA_SUCCESS) {
            m_playFailureLogged = false;
        }
    }

private:
    void close()
    {
        // Nulling m_ca afterwards lets the destructor call this again after knock() has already
        // closed the context.
        if (m_ca)
            m_lib->destroy(m_ca);
        m_ca = nullptr;
    }

    QByteArray m_path;
    const CanberraLibrary* m_lib = nullptr;
    QString m_problem;
    ca_context* m_ca = nullptr;
    bool m_playFailureLogged = false;
};

} // namespace

std::unique_ptr<KnockSound> MakeDesktopKnockSound(const QString& wavPath)
{
    QString problem;
    const CanberraLibrary* lib = CanberraLibrary::system(&problem);
    return MakeDesktopKnockSound(wavPath, lib, problem);
}

std::unique_ptr<KnockSound> MakeDesktopKnockSound(const QString& wavPath, const CanberraLibrary* library,
                                                  const QString& libraryProblem)
{
    return std::make_unique<CanberraKnockSound>(wavPath, library, libraryProblem);
}

QString KnockSamplePath()
{
    return AppInfo::resourcePath(QStringLiteral("knock.wav"));
}
