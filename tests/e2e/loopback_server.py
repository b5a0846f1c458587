"""The part that every scripted server of the end-to-end tests shares: a
listener on a free port of 127.0.0.1, a thread that takes one connection at a
time and hands it to the subclass's _handle, and an end of its own (stop, the
end of a with block, or its lifetime, whichever comes first), so that no test
leaves a server behind.

A subclass sets up what _handle needs, then calls LoopbackServer.__init__ last:
the thread starts serving at once."""
import socket
import threading
import time


class LoopbackServer:
    # What a connection's handling may raise when the client goes away; the
    # connection is closed and the next one taken.
    session_errors = (OSError,)

    def __init__(self, lifetime_seconds=60, backlog=4, receive_buffer=None):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if receive_buffer:
            # Accepted connections inherit it; set before listen, so the window is small from the start.
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(backlog)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.deadline = time.time() + lifetime_seconds
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=10)
        self.listener.close()

    def running(self):
        return not self.stopping and time.time() < self.deadline

    def _serve(self):
        while self.running():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            try:
                self._handle(conn)
            except self.session_errors:
                pass
            finally:
                conn.close()

    def _handle(self, conn):
        raise NotImplementedError
