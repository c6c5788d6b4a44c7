// The main window.
#pragma once

#include <cstdint>

#include "forms/controls.h"
#include "forms/dialogs.h"

namespace ombrix {

using namespace forms;

// The main window; the encoder job fills ResultsRE and the follower job moves bar, both reaching
// them through the global main.
class Tmain : public TForm {
public:
    TLabel* Label2 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* audioinfo = nullptr;
    TLabel* outputsize = nullptr;
    TLabel* status = nullptr;
    TStaticText* StaticText1 = nullptr;
    TButton* Button1 = nullptr;
    // The follower job sets this to the output file's size in bytes, capped at INT32_MAX, and only
    // while conversionRunning is still set on the UI thread.
    TProgressBar* bar = nullptr;
    TButton* Button2 = nullptr;
    TEdit* audiosource = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label6 = nullptr;
    TLabel* Label7 = nullptr;
    TComboBox* audioformat = nullptr;
    TComboBox* audiobitrate = nullptr;
    TComboBox* audiorate = nullptr;
    TComboBox* audiochannels = nullptr;
    TEdit* audiooutput = nullptr;
    TButton* Button3 = nullptr;
    // Cleared when the encoder job starts reading, then given one line per chunk of up to 4000
    // bytes, plus one line counting the bytes left out of a long output.
    TRichEdit* ResultsRE = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* File1 = nullptr;
    TMenuItem* Exit1 = nullptr;
    TOpenDialog* importmedia = nullptr;
    TSaveDialog* saveaudio = nullptr;

    void Button2Click(TObject* Sender);
    void audioformatChange(TObject* Sender);
    void audiobitrateChange(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Exit1Click(TObject* Sender);

    std::int32_t outputSizeKb = 0;
    std::int32_t durationSec = 0;

    explicit Tmain(TComponent* Owner);

    void ConversionDone(TObject* Sender);

private:
    void CreateComponents();
};

// The one main window; set while its constructor runs, null again if that fails.
extern Tmain* main;

}  // namespace ombrix
