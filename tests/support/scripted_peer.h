// A scripted SMTP server for dialogue tests: it listens on 127.0.0.1 on a free
// port, takes one client, plays its script in a thread of its own and records
// every byte that the client sent, so that a test can assert the exact bytes.
//
//     ScriptedPeer peer;
//     peer.Send("220 ready\r\n").Expect("HELO " + ExpectedHeloName() + "\r\n").Send("250 ok\r\n")
//         .Expect("QUIT\r\n").Send("221 bye\r\n").Start();
//     ... connect to peer.Port() ...
//     EXPECT_EQ(peer.Received(), "HELO ...\r\nQUIT\r\n");
//     EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
//
// The faults have the words of the end-to-end tests' peer (tests/e2e/scripted_smtp.py):
// Silent (no answer, recording on), Close (the connection closed instead of an
// answer) and SendEndless (a reply that never ends); that peer answers each command
// from a table of steps, where this one plays a script of exact lines.
//
// Once the script has run out, the peer goes on recording until the client
// closes, for at most the drain time. Every wait is bounded: the peer stops by
// itself when its lifetime runs out, and its destructor stops it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedPeer {
public:
    explicit ScriptedPeer(int lifetimeMs = 20000);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The script, built before Start.
    ScriptedPeer& Send(const std::string& bytes);
    // The bytes in pieces, one send each, with a pause before every piece but the first.
    ScriptedPeer& SendInPieces(const std::vector<std::string>& pieces, int pauseMs);
    // The bytes again and again without pause, until the client closes (Endless); the script ends here.
    ScriptedPeer& SendEndless(const std::string& bytes);
    // Reads one line (through its LF) and notes a problem unless it is exactly `line`.
    ScriptedPeer& Expect(const std::string& line);
    // Reads one line, whatever it holds.
    ScriptedPeer& ReadLine();
    // Reads lines until one is exactly `line` (with its line end).
    ScriptedPeer& ReadUntilLine(const std::string& line);
    // Reads a DATA stream through its end marker, the line ".\r\n".
    ScriptedPeer& ReadUntilDataEnd();
    ScriptedPeer& Delay(int ms);
    // Answers nothing: goes on recording until the client closes, or for `ms`
    // milliseconds when given (the rest of the script then runs).
    ScriptedPeer& Silent(int ms = -1);
    // Closes the connection; the script ends here.
    ScriptedPeer& Close();

    // How long a reading step waits for its bytes (default 5000 ms) and how long
    // the peer records after the script (default 3000 ms).
    ScriptedPeer& StepLimit(int ms);
    ScriptedPeer& DrainLimit(int ms);

    // Listens and starts playing in the background; returns the port.
    uint16_t Start();
    uint16_t Port() const { return port_; }

    // Waits until the peer has stopped (bounded by its lifetime).
    void Wait();
    // Every byte received, after the peer has stopped.
    std::string Received();
    // What went differently from the script, after the peer has stopped.
    std::vector<std::string> Problems();
    // Whether a client connected at all, after the peer has stopped.
    bool Accepted();
    // Whether the client closed its end before the peer stopped.
    bool ClientClosed();

private:
    enum class Kind { Send, Endless, Expect, ReadLine, ReadUntil, Delay, Silent, Close };
    struct Step {
        Kind kind;
        std::string text;
        int ms;
    };

    void Run();
    bool RunStep(const Step& step);
    // Receives what is there, waiting at most `ms`; false when the client has
    // closed or the peer must stop. `ms` 0 only looks.
    bool ReceiveSome(int ms);
    bool TakeLine(std::string& line, int ms);
    bool SendAll(const std::string& bytes);
    void Note(const std::string& problem);
    int LeftOfLifetime() const;
    bool Stopping() const;

    std::vector<Step> script_;
    int lifetimeMs_;
    int stepLimitMs_ = 5000;
    int drainLimitMs_ = 3000;
    std::chrono::steady_clock::time_point deadline_;
    intptr_t listener_ = -1;
    intptr_t client_ = -1;
    uint16_t port_ = 0;
    bool clientClosed_ = false;
    bool accepted_ = false;
    std::string input_;    // received and not yet taken by a reading step
    std::string received_; // everything received
    std::vector<std::string> problems_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What HELO must carry to a peer on 127.0.0.1: the host name when it holds a
// dot, else the system's fully-qualified name when that does, else the address
// literal of the loopback end. Read here with the system's own calls.
std::string ExpectedHeloName();

// A port on 127.0.0.1 where the TCP handshake is never answered: a listening
// socket that never accepts, whose backlog is filled, so a further connect
// hangs until its own time-out.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    uint16_t Port() const { return port_; }
    // Whether a probe connect really hung, so that the port is fit for a time-out test.
    bool Ready() const { return ready_; }

private:
    intptr_t listener_ = -1;
    std::vector<intptr_t> fillers_;
    uint16_t port_ = 0;
    bool ready_ = false;
};
