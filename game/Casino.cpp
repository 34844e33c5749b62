// The Dragons Tooth Casino: the old man's number guess and the bar.
#include "game/Game.h"
#include "game/Buildings.h"
#include "doorkit/Door.h"
#include "base/Number.h"
#include "pc/Dos.h"

namespace {
// These limits must agree with the text of ShowGameRules, which spells out 1 to 1000 and 10 tries
// in words.
enum : int32_t { HiddenNumberLimit = 1000, GuessesAllowed = 10 };
// BuyDrink charges these amounts, while ShowBarMenu prints the same prices as fixed text, so a new
// price has to be changed in both.
enum : int32_t { UltraAlePrice = 1000000, UltraAleLightPrice = 500000 };

uint32_t RandomState = 2463534242u;   // any nonzero start; seeded before each game

void ShowCasinoMenu() {
    DoorClearScreen();
    EmptyLines(1);
    WriteLineColored("`2Korvel Casino:");
    EmptyLines(1);
    WriteHitPointLines();
    EmptyLines(1);
    WriteLineColored("`1(`5A`1)`2Number Guess.");
    EmptyLines(1);
    WriteLineColored("`1(`5B`1)`2Get a Drink.");
    EmptyLines(1);
    WriteLineColored("`1(`5R`1)`2Return to the Square");
    EmptyLines(1);
    WriteLineNumber("gold:", Gold(Player));
    EmptyLines(5);
}

void ShowGameRules() {
    WriteLineColored("`2You recognize the old man behind the table, he is the same old man you");
    WriteLineColored("have seen in the Dark Cloak Tavern.  You walk over and sit down at his table.");
    EmptyLines(1);
    Str welcome("`%\"`0Welcome ");
    welcome.Append(Salutation(SalutCasino));
    welcome.Append(", the game is a little different here than the");
    WriteLineColored(welcome);
    WriteLineColored("one in the Tavern.  I have written a number between 1 and 1000 on this");
    WriteLineColored("piece of paper, and you will have 10 tries to guess it.  After each guess");
    WriteLineColored("I will tell you if it was too high or too low.  If you guess the number,");
    WriteLineColored("I will give you back twice your bet.  If you don't guess it in 10 tries,");
    WriteLineColored("you lose your bet.`%\"");
    EmptyLines(1);
}

// A line that ParseTypedNumber refuses counts as the guess 0. DrawFromClock gives 1 to 1000, so 0
// can't win: it uses up a try and gets the hint "Too Low".
int32_t ReadGuess() {
    WriteColored("`2Your Guess?`% ");
    Str line;
    DoorReadLine(line);
    int32_t guess;
    return ParseTypedNumber(line, guess) ? guess : 0;
}

// PlayGuesses has already returned on a match, so guess and hidden always differ here and two
// answers are enough. With 500 hidden, 501 is too high and 499 too low.
void ShowHint(int32_t guess, int32_t hidden) {
    WriteLineColored(guess > hidden ? "`0Too High" : "`0Too Low");
    EmptyLines(1);
}

// Ten guesses; the tenth shows no hint. True when the number was found.
bool PlayGuesses(int32_t hidden) {
    for (int32_t made = 1; made <= GuessesAllowed; ++made) {
        int32_t guess = ReadGuess();
        if (guess == hidden) return true;
        if (made < GuessesAllowed) ShowHint(guess, hidden);
    }
    return false;
}

void WriteWithBet(const char* before, int32_t bet, const char* after) {
    Str line(before);
    line.Append(DecimalText(bet));
    line.Append(after);
    WriteLineColored(line);
}

// The bet stays in the player's gold during the guesses and is taken only here. It is at least 1,
// so negating it can't overflow.
void LoseBet(int32_t bet) {
    WriteLineColored("`2Sorry no more Guesses!");
    EmptyLines(1);
    WriteWithBet("`2The old man smiles, and deposits your `$", bet, "");
    WriteLineColored("`2into his cash box. \"Thanks for playing, come back again.\"");
    EmptyLines(1);
    WriteLineColored("`2You walk away from the table very disappointed.");
    AddGold(-bet);
    MorePause();
}

void WinBet(int32_t bet) {
    WriteLineColored("`2The old man looks very surprised.  You try to hide the smile");
    WriteLineColored("on your face.");
    EmptyLines(1);
    // The stake was never taken, so adding the bet once makes the promised "twice your bet". With
    // 500 gold and a bet of 200, winning leaves 700 and losing leaves 300.
    AddGold(bet);
    WriteLineColored("`%\"`2Well it looks like you won, THIS TIME.");
    WriteWithBet(" here is your `$", bet, " `0gold.");
    EmptyLines(1);
    WriteLineColored("`2You decide that you should quit while your ahead.");
    WriteLineColored("`2You pocket your money and say good by to the old man.");
    MorePause();
}

// Order matters: the answer, then the check for gold, then the bet, and only then the draw. No
// gold moves before WinBet or LoseBet.
void PlayNumberGuess() {
    ShowGameRules();
    WriteLineColored("`%\"`0Now, do you want to play?`%\"");
    EmptyLines(1);
    WriteColored("`2[`5Y`2]:`% ");
    if (!ReadNoDefaultYes()) return;
    DoorClearScreen();
    // Without this check a player with no gold would be stuck below, since no amount can be both
    // at least 1 and at most 0.
    if (Gold(Player) <= 0) {
        WriteLineColored("You don't have enough gold");
        MorePause();
        return;
    }
    int32_t bet = 0;
    // Zero means no valid bet yet. Unreadable lines, amounts below 1 and amounts above the
    // player's gold leave it at 0, and the question is asked again.
    while (bet == 0) {
        WriteLineNumber("`2Gold: `$", Gold(Player));
        WriteColored("`2How much do you bet?`% ");
        Str line;
        DoorReadLine(line);
        int32_t amount;
        if (ParseTypedNumber(line, amount) && amount >= 1 && amount <= Gold(Player)) bet = amount;
    }
    EmptyLines(1);
    WriteLineColored("`2The old man writes a number on a piece of paper and places it.");
    WriteLineColored("face down on the table in front of you.");
    EmptyLines(1);
    // Drawn once per game and passed by value, so the number stays the same through all ten
    // guesses.
    bool won = PlayGuesses(DrawHiddenNumber());
    EmptyLines(1);
    if (won) WinBet(bet);
    else LoseBet(bet);
}

void BuyDrink(int32_t price, int32_t hitPoints, const char* drinkLine) {
    // Having exactly the price is enough: 500,000 gold buys one Ultra Ale Light and leaves 0.
    if (Gold(Player) < price) {
        WriteLineColored("You don't have enough gold");
        MorePause();
        return;
    }
    WriteLineColored(drinkLine);
    MorePause();
    AddGold(-price);
    AddHitPoints(hitPoints);
}

void ShowBarMenu() {
    DoorClearScreen();
    EmptyLines(1);
    WriteLineColored("`2At The Bar:");
    EmptyLines(1);
    WriteHitPointLines();
    EmptyLines(1);
    WriteLineColored("`1(`5A`1)`2Ultra Ale 1,000,000 gold");
    EmptyLines(1);
    WriteLineColored("`1(`5B`1)`2Ultra Ale Light 500,000 gold");
    EmptyLines(1);
    WriteLineColored("`1(`5R`1)`2Return to the Casino.");
    EmptyLines(1);
    WriteLineNumber("gold:", Gold(Player));
    EmptyLines(5);
}

// Each pass redraws the menu, so the gold and hit points shown include the last drink. Any key but
// A and B leaves, not just R.
void VisitBar() {
    for (;;) {
        ShowBarMenu();
        switch (ReadMenuKey()) {
        case 'A': BuyDrink(UltraAlePrice, 100, "You drink the Ultra Ale and feel much better"); break;
        case 'B': BuyDrink(UltraAleLightPrice, 50, "You drink the Ultra Ale Light and feel much better"); break;
        default: return;
        }
    }
}
}  // namespace

// ---- The generator ------------------------------------------------------------

void RandomSeed(uint32_t seed) {
    // Spread the few bits a time of day gives, and keep xorshift away from its
    // one fixed point, zero.
    seed ^= 0x9E3779B9u;
    // One xorshift round turns only zero into zero, so the result is zero only when the seed
    // equals the constant above. The fallback on the next line covers that case.
    seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
    RandomState = seed ? seed : 2463534242u;
}

// The new state is also the value returned. Each of the three steps can be undone, so a nonzero
// state never turns into zero, where the generator would stay for good.
uint32_t RandomNext() {
    uint32_t x = RandomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    RandomState = x;
    return x;
}

uint16_t RandomUpTo(uint16_t n) {
    // Also keeps n = 0 away from the remainder operations below, which would divide by zero.
    if (n <= 1) return 1;
    // Draws at or above the last whole multiple of n are drawn again, so that
    // every value keeps the same share.
    const uint32_t limit = 0xFFFFFFFFu - 0xFFFFFFFFu % n;
    uint32_t x;
    // For n = 1000 the limit is 4,294,967,000, so draws from there to 4,294,967,295 are repeated.
    do { x = RandomNext(); } while (x >= limit);
    // The remainder runs from 0 to n - 1, hence the 1 added: for n = 1000, a draw of 4,294,966,999
    // leaves 999 and gives 1000.
    return (uint16_t)(x % n + 1);
}

uint16_t DrawFromClock() {
    DosTime t = DosGetTime();
    // Hundredths of a second since midnight: noon gives 4,320,000, and the largest value,
    // 8,639,999, fits easily in 32 bits.
    uint32_t hundredths = (((uint32_t)t.Hour * 60 + t.Minute) * 60 + t.Second) * 100 + t.Hundredths;
    // Reseeding at each draw makes the number depend on the clock alone: the same hundredth of the
    // day gives the same number.
    RandomSeed(hundredths);
    return RandomUpTo(HiddenNumberLimit);
}

// A replacement should stay within 1 to 1000. If it returned 0, any unreadable guess would win.
uint16_t (*DrawHiddenNumber)() = DrawFromClock;

// Leaving the bar comes back to this loop, while any key but A and B returns to the caller.
void VisitCasino() {
    for (;;) {
        ShowCasinoMenu();
        switch (ReadMenuKey()) {
        case 'A': PlayNumberGuess(); break;
        case 'B': VisitBar(); break;
        default: return;
        }
    }
}
