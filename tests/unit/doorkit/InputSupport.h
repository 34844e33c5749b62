// A local call in progress for the key-wait, status-line and chat tests: a fresh
// machine, a door state as DoorStart leaves it for a 30-minute call that began at
// 10:00:00 on the fake clock, and the DOS idle call (INT 28h) counted.
#pragma once
#include "tests/support/TestSupport.h"
#include "doorkit/Door.h"
#include "pc/Screen.h"
#include <functional>
#include <string>
#include <vector>

class DoorCallTest : public MachineTest {
protected:
    void SetUp() override { MachineTest::SetUp(); Fresh(); }

    // A new machine and a new call in the same scratch directory (for tables of cases).
    void Fresh() {
        Restart();
        IdleCounters.clear();
        OnIdle = nullptr;
        FreshDoorState();
        DoorStateRecord& d = DoorState;
        d.LocalMode = true;
        d.Multitasker = 0;   // idle time goes through INT 28h
        d.MinutesAllowed = 30;
        d.UserFirstName = "SETH";
        d.UserLastName = "ABLE";
        d.ProgramTitle = "Korvel Square";
        d.NodeNumber = 2;
        d.StatusForeground = 14;
        d.StatusBackground = 1;
        StartCallAt(10, 0, 0);
        ScrWindow(1, 1, 80, 24);
        VpcSetIntHandler(0x28, [this](Registers&) { Idle(); });
    }

    void StartCallAt(int h, int m, int s) {
        VpcSetClock(2026, 12, 22, h, m, s);
        DoorState.StartHour = (uint16_t)h;
        DoorState.StartMinute = (uint16_t)m;
        DoorState.StartSecond = (uint16_t)s;
    }

    // Time left as the status line shows it (columns 74..80, blanks cut).
    static std::string StatusTime() {
        std::string t = VpcScreenRow(25).substr(73);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
    static std::string Row(int y) {
        std::string r = VpcScreenRow(y);
        while (!r.empty() && r.back() == ' ') r.pop_back();
        return r;
    }

    // Runs at every idle call with its number (1, 2, ...); tests type keys or move
    // the clock from here, which is how time passes inside one key wait.
    std::function<void(int)> OnIdle;
    std::vector<int16_t> IdleCounters;   // PollCounter at each idle call

private:
    void Idle() {
        IdleCounters.push_back(DoorState.PollCounter);
        if (OnIdle) OnIdle((int)IdleCounters.size());
        if (IdleCounters.size() > 400000) {
            ADD_FAILURE() << "the key wait never ended";
            throw ProgramEnded{-1};
        }
    }
};
