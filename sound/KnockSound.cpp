// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/KnockSound.h"

#include "core/AppInfo.h"
#include "core/Logging.h"

#include <QFileInfo>
#include <canberra.h>

namespace {

constexpr const char* kEventId = "zorbel-merit-knock";

class CanberraKnockSound final : public KnockSound {
public:
    explicit CanberraKnockSound(const QString& wavPath) : m_path(QFileInfo(wavPath).absoluteFilePath().toLocal8Bit())
    {
        if (!QFileInfo(wavPath).isFile()) {
            qCWarning(lcSound) << "no knock sample at" << wavPath << "- sound stays off";
            return;
        }
        int rc = ca_context_create(&m_ca);
        // The PulseAudio protocol: the sample cache makes a knock cheap and quick to start.
        if (rc == CA_SUCCESS)
            rc = ca_context_set_driver(m_ca, "pulse");
        if (rc == CA_SUCCESS)
            rc = ca_context_change_props(m_ca, CA_PROP_APPLICATION_NAME, "Zorbel Merit", CA_PROP_APPLICATION_ID,
                                         ZM_APP_ID, CA_PROP_APPLICATION_ICON_NAME, ZM_APP_ID, nullptr);
        if (rc == CA_SUCCESS)
            rc = ca_context_open(m_ca);
        if (rc == CA_SUCCESS)
            rc = ca_context_cache(m_ca, CA_PROP_EVENT_ID, kEventId, CA_PROP_MEDIA_FILENAME, m_path.constData(),
                                  CA_PROP_MEDIA_ROLE, "event", nullptr);
        if (rc != CA_SUCCESS) {
            qCWarning(lcSound) << "no sound server for the knock (" << ca_strerror(rc) << ") - striking in silence";
            close();
            return;
        }
        qCDebug(lcSound) << "knock sample cached from" << wavPath;
    }
    ~CanberraKnockSound() override { close(); }

    bool available() const override { return m_ca != nullptr; }

    void knock() override
    {
        if (!m_ca)
            return;
        // The file is named too: a server that lost its cache (restarted) is streamed the sample.
        const int rc = ca_context_play(m_ca, 0, CA_PROP_EVENT_ID, kEventId, CA_PROP_MEDIA_FILENAME, m_path.constData(),
                                       CA_PROP_MEDIA_ROLE, "event", nullptr);
        if (rc != CA_SUCCESS && !m_playFailureLogged) {
            m_playFailureLogged = true;
            qCWarning(lcSound) << "the knock could not be played (" << ca_strerror(rc) << ")";
        } else if (rc == CA_SUCCESS) {
            m_playFailureLogged = false;
        }
    }

private:
    void close()
    {
        if (m_ca)
            ca_context_destroy(m_ca);
        m_ca = nullptr;
    }

    QByteArray m_path;
    ca_context* m_ca = nullptr;
    bool m_playFailureLogged = false;
};

} // namespace

std::unique_ptr<KnockSound> MakeDesktopKnockSound(const QString& wavPath)
{
    return std::make_unique<CanberraKnockSound>(wavPath);
}

QString KnockSamplePath()
{
    return AppInfo::resourcePath(QStringLiteral("knock.wav"));
}
