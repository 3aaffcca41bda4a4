// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <memory>

struct CanberraLibrary;

// The knock of the mallet on the fish, played once per strike when sound is on.
class KnockSound {
public:
    virtual ~KnockSound() = default;
    // Starts the knock and returns at once; never blocks on the sound server. Does nothing once
    // the sound could not be set up.
    virtual void knock() = 0;
    // Whether the sound was set up and can play. It may turn false later, when the sound
    // server goes away.
    virtual bool available() const = 0;
    // Why it is not available, in a few words for the log (empty when it is).
    virtual QString problem() const { return {}; }
};

// The knock through the desktop's sound server (libcanberra's PulseAudio driver, which PipeWire
// desktops serve too). The sample is uploaded to the server's cache once, here, so a knock is a
// short request that mixes at once. Without a server, or when the library fails, the knock stays
// silent and says why in problem(); it logs nothing itself, so that the KnockSwitch, which tries
// again, can say it once.
// The library is opened here, the first time a player is made, never before.
std::unique_ptr<KnockSound> MakeDesktopKnockSound(const QString& wavPath);
// The same through a given library; without one (library null) the knock stays silent and
// problem() is libraryProblem.
std::unique_ptr<KnockSound> MakeDesktopKnockSound(const QString& wavPath, const CanberraLibrary* library,
                                                  const QString& libraryProblem);

// The knock sample's file among the resources.
QString KnockSamplePath();
