#include "Unit1.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "forms/application.h"
#include "forms/sysutils.h"
#include "mediainfo/mediainfo.h"
#include "command_line.h"
#include "thread.h"

namespace ombrix {

Tmain* main = nullptr;

namespace {

template <class T>
T* Make(Tmain* form, TWinControl* parent, const char* name, int left, int top, int width, int height,
        int tabOrder = -1)
{
    auto* control = new T(form);
    control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    control->SetTabOrder(tabOrder);
    return control;
}

void AddItems(TComboBox* list, std::initializer_list<const char*> entries)
{
    for (const char* entry : entries) list->Items().Add(entry);
    list->SetDropDownCount(8);
}

}  // namespace

Tmain::Tmain(TComponent* Owner) : TForm(Owner)
{
    CreateComponents();
    audioformat->SetItemIndex(0);
    audiobitrate->SetItemIndex(3);
    audiorate->SetItemIndex(0);
    audiochannels->SetItemIndex(0);
}

// The form description: every control with its text, place, size and tab order.
void Tmain::CreateComponents()
{
    SetName("main");
    SetCaption("Ombrix Beta Build 3");
    SetOuterSize(331, 414);
    SetPosition(TPosition::poDesktopCenter);
    SetFont({"MS Sans Serif", "Liberation Sans"}, 11);

    Label2 = Make<TLabel>(this, this, "Label2", 8, 280, 30, 13);
    Label2->SetCaption("Status");
    Label1 = Make<TLabel>(this, this, "Label1", 8, 226, 60, 13);
    Label1->SetCaption("Audio output");
    audioinfo = Make<TLabel>(this, this, "audioinfo", 8, 32, 305, 13);
    audioinfo->SetAutoSize(false);
    audioinfo->SetFontColor(128, 128, 128);
    outputsize = Make<TLabel>(this, this, "outputsize", 8, 248, 297, 13);
    outputsize->SetAutoSize(false);
    outputsize->SetFontColor(128, 128, 128);
    status = Make<TLabel>(this, this, "status", 8, 304, 66, 13);
    status->SetCaption("ffmpeg status:");
    StaticText1 = Make<TStaticText>(this, this, "StaticText1", 8, 10, 68, 17, 0);
    StaticText1->SetCaption("Audio Source");
    Button1 = Make<TButton>(this, this, "Button1", 264, 278, 51, 19, 1);
    Button1->SetCaption("Convert");
    Button1->OnClick = {this, &Tmain::Button1Click};
    bar = Make<TProgressBar>(this, this, "bar", 40, 280, 217, 16, 2);
    bar->SetMin(0);
    bar->SetMax(1);
    Button2 = Make<TButton>(this, this, "Button2", 264, 7, 51, 19, 3);
    Button2->SetCaption("Browse");
    Button2->OnClick = {this, &Tmain::Button2Click};
    audiosource = Make<TEdit>(this, this, "audiosource", 80, 8, 177, 19, 4);
    audiosource->SetCtl3D(false);

    GroupBox1 = Make<TGroupBox>(this, this, "GroupBox1", 8, 56, 305, 161, 5);
    GroupBox1->SetCaption("Audio Settings");
    Label3 = Make<TLabel>(this, GroupBox1, "Label3", 48, 30, 32, 13);
    Label3->SetCaption("Format");
    Label5 = Make<TLabel>(this, GroupBox1, "Label5", 48, 62, 30, 13);
    Label5->SetCaption("Bitrate");
    Label6 = Make<TLabel>(this, GroupBox1, "Label6", 16, 90, 64, 13);
    Label6->SetCaption("Sampling rate");
    Label7 = Make<TLabel>(this, GroupBox1, "Label7", 8, 122, 74, 13);
    Label7->SetCaption("Audio Channels");
    audioformat = Make<TComboBox>(this, GroupBox1, "audioformat", 88, 24, 169, 21, 0);
    AddItems(audioformat, {"AC3", "MP2"});
    audioformat->OnChange = {this, &Tmain::audioformatChange};
    audiobitrate = Make<TComboBox>(this, GroupBox1, "audiobitrate", 88, 56, 169, 21, 1);
    AddItems(audiobitrate,
             {"64", "128", "160", "192", "224", "256", "288", "320", "352", "384", "416", "448"});
    audiobitrate->OnChange = {this, &Tmain::audiobitrateChange};
    audiorate = Make<TComboBox>(this, GroupBox1, "audiorate", 88, 88, 169, 21, 2);
    AddItems(audiorate, {"48000", "44100"});
    audiochannels = Make<TComboBox>(this, GroupBox1, "audiochannels", 88, 120, 169, 21, 3);
    AddItems(audiochannels, {"2"});

    audiooutput = Make<TEdit>(this, this, "audiooutput", 80, 224, 177, 19, 6);
    audiooutput->SetCtl3D(false);
    Button3 = Make<TButton>(this, this, "Button3", 264, 224, 51, 19, 7);
    Button3->SetCaption("Browse");
    Button3->OnClick = {this, &Tmain::Button3Click};
    ResultsRE = Make<TRichEdit>(this, this, "ResultsRE", 80, 304, 233, 49, 8);  // one empty line

    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName("MainMenu1");
    File1 = new TMenuItem(this);
    File1->SetName("File1");
    File1->SetCaption("File");
    MainMenu1->Add(File1);
    Exit1 = new TMenuItem(this);
    Exit1->SetName("Exit1");
    Exit1->SetCaption("Exit");
    Exit1->OnClick = {this, &Tmain::Exit1Click};
    File1->Add(Exit1);
    SetMenu(MainMenu1);

    importmedia = new TOpenDialog(this);
    importmedia->SetName("importmedia");
    importmedia->SetFilter(
        "All audio|*.ac3;*.wav;*.mpa;*.mp2;*.mp3;*.mpg;*.avi;*.mpeg|AC3|*.ac3|WAV|*.wav|"
        "MP2|*.mp2;*.mpa|MP3|*.mp3|All video|*.mpg;*.avi;*.mpeg");
    importmedia->SetFilterIndex(1);
    importmedia->SetOptions(ofHideReadOnly | ofAllowMultiSelect | ofEnableSizing);
    saveaudio = new TSaveDialog(this);
    saveaudio->SetName("saveaudio");
    saveaudio->SetFilter("AC3|*.ac3");
    saveaudio->SetDefaultExt("ac3");
    saveaudio->SetOptions(ofOverwritePrompt | ofHideReadOnly | ofEnableSizing);

    ApplyTabOrder();
}

void Tmain::Button3Click(TObject* /*Sender*/)
{
    saveaudio->Execute();
    audiooutput->SetText(saveaudio->FileName());
}

// "Exit" ends the program as closing the window does.
void Tmain::Exit1Click(TObject* /*Sender*/) { Application->Terminate(); }

namespace {

// The estimate in KB: (kbit/s x seconds) / 8. The product is formed in 64 bits so that a long
// source is not wrapped into a wrong figure; a quotient beyond 32 bits is refused instead.
std::int32_t EstimateKb(std::int32_t kbitPerSecond, std::int32_t seconds)
{
    const std::int64_t kb = std::int64_t{kbitPerSecond} * seconds / 8;
    if (kb < std::numeric_limits<std::int32_t>::min() || kb > std::numeric_limits<std::int32_t>::max()) {
        throw EIntOverflow();
    }
    return static_cast<std::int32_t>(kb);
}

std::string EstimateCaption(std::int32_t kb) { return "Output filesize: " + IntToStr(kb) + " KB"; }

// "PlayTime" in milliseconds to whole seconds, rounded up. The fraction is cut off before the
// text is read, so 2000.9 ms is 2 s.
std::int32_t SecondsOfPlayTime(const std::string& playTime)
{
    const long double seconds = StrToFloat(playTime.substr(0, playTime.find('.'))) * 0.001L;
    // Far outside 32 bits the narrowing to double below would not even be defined.
    if (!(std::fabs(seconds) < 1e10L)) throw EIntOverflow();
    const double up = std::ceil(static_cast<double>(seconds));
    if (up < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        up > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw EIntOverflow();
    }
    return static_cast<std::int32_t>(up);
}

std::int32_t SourceSeconds(const MediaInfoFile& media)
{
    if (!media.get(Stream_General, "PlayTime").empty()) {
        return SecondsOfPlayTime(media.get(Stream_General, "PlayTime"));
    }
    // Without a play time the length follows from the size and the audio bit rate. The size is
    // read before the bit rate is asked for, so a bad size is the error reported.
    const std::int32_t bytes = StrToInt(media.get(Stream_General, "FileSize"));
    const std::int32_t bitsPerSecond = StrToInt(media.get(Stream_Audio, "BitRate"));
    return Div(bytes, Div(bitsPerSecond, 8));
}

}  // namespace

void Tmain::Button2Click(TObject* /*Sender*/)
{
    // The dialog's result is not consulted: after a cancel the earlier file is inspected again.
    importmedia->Execute();
    audiosource->SetText(importmedia->FileName());
    const MediaInfoFile media(importmedia->FileName());
    if (media.get(Stream_Audio, "Codec").empty()) {
        audioinfo->SetCaption("No audio");
        audiosource->SetText("");
        return;
    }
    // Everything is worked out before anything is shown, so a number that cannot be read
    // leaves the previous source's facts, estimate and duration in place.
    const std::int32_t seconds = SourceSeconds(media);
    const std::int32_t sizeKb = EstimateKb(StrToInt(audiobitrate->Text()), seconds);
    // One query per statement, as the order of the queries is part of the behaviour.
    const std::string codec = media.get(Stream_Audio, "Codec_String");
    const std::string samplingRate = media.get(Stream_Audio, "SamplingRate");
    const std::string channels = media.get(Stream_Audio, "Channels");
    const std::string bitRate = media.get(Stream_Audio, "BitRate");
    const std::string facts = codec + " " + samplingRate + "rate " + channels + "channels " + bitRate +
                              "bitrate " + IntToStr(seconds) + "sec";

    durationSec = seconds;
    outputSizeKb = sizeKb;
    outputsize->SetCaption(EstimateCaption(sizeKb));
    audioinfo->SetCaption(facts);
}

void Tmain::audioformatChange(TObject* /*Sender*/)
{
    if (audioformat->Text() == "AC3") {
        saveaudio->SetFilter("AC3|*.ac3");
        saveaudio->SetDefaultExt("ac3");
    }
    if (audioformat->Text() == "MP2") {
        saveaudio->SetFilter("MP2|*.mp2");
        saveaudio->SetDefaultExt("mp2");
    }
}

void Tmain::audiobitrateChange(TObject* /*Sender*/)
{
    const std::int32_t sizeKb = EstimateKb(StrToInt(audiobitrate->Text()), durationSec);
    outputSizeKb = sizeKb;
    outputsize->SetCaption(EstimateCaption(sizeKb));
}

namespace {

// The estimate in bytes, as the bar's 32-bit maximum: an estimate of 2 GiB or more fills
// the whole range.
std::int32_t BytesOf(std::int32_t kilobytes)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{kilobytes} * 1024, INT32_MAX));
}

// True when both paths name one existing file, whatever links lead to it: the encoder would
// truncate its own source while reading it.
bool IsSameFile(const std::string& source, const std::string& output)
{
    std::error_code unknown;
    return std::filesystem::equivalent(source, output, unknown);
}

// Sets conversionRunning before the job can end, then lets the job run. A job that never starts
// never clears the flag, so a failed start takes back what it set here; a flag that another
// conversion had set stays theirs.
void StartWithFlagSet(TTrad& encoder)
{
    const bool setHere = conversionRunning.exchange(1) == 0;
    try {
        encoder.Start();
    } catch (...) {
        if (setHere) conversionRunning = 0;
        throw;
    }
}

}  // namespace

void Tmain::Button1Click(TObject* /*Sender*/)
{
    if (importmedia->FileName().empty()) {
        Application->MessageBox("Please select an audio source", "Ombrix Message", MB_OK);
        return;
    }
    if (saveaudio->FileName().empty()) {
        Application->MessageBox("Please select an audio output", "Ombrix Message", MB_OK);
        return;
    }
    if (IsSameFile(importmedia->FileName(), saveaudio->FileName())) {
        ResultsRE->Lines().Clear();
        ResultsRE->Lines().Add("Not converted: the output is the source file itself.");
        ConversionDone(this);
        return;
    }
    const std::string command =
        EncoderCommandLine(importmedia->FileName(), audiobitrate->Text(), audiorate->Text(),
                           audiochannels->Text(), audioformat->Text(), saveaudio->FileName());
    main->ResultsRE->Lines().Add(command);

    auto* encoder = new TTrad(command);
    encoder->OnTerminate = {this, &Tmain::ConversionDone};
    StartWithFlagSet(*encoder);

    bar->SetMax(BytesOf(outputSizeKb));
    (new TBar(saveaudio->FileName()))->Start();
}

void Tmain::ConversionDone(TObject* /*Sender*/)
{
    Application->MessageBox("Finished", "Ombrix Message", MB_OK);
    bar->SetPosition(0);
}

}  // namespace ombrix
