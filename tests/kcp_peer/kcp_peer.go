// The real KCP peer of the kcp_stream tests and benchmark, on kcp-go with plain
// segments (no encryption, no FEC) and the settings of our conversations.
//
//	kcp_peer listen <bytes>        listens on 127.0.0.1:0, prints "LISTEN <addr>", then
//	                               exchanges <bytes> each way with the first peer
//	kcp_peer dial <addr> <bytes>   dials <addr>, then exchanges <bytes> each way
//	kcp_peer bulk <bytes>          a kcp-go pair in this process moves <bytes> one
//	                               way; prints "ELAPSED_NS <n>"
//
// An exchange writes a generated stream while it reads the peer's, then writes one
// byte 0xAA once everything was read and waits for the peer's 0xAA: after that the
// peer has read all we sent. It prints "SENT <sha256>" and "RECV <sha256>".
package main

import (
	"crypto/sha256"
	"encoding/hex"
	"fmt"
	"io"
	"os"
	"strconv"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

func configure(s *kcp.UDPSession) {
	s.SetNoDelay(1, 10, 2, 1)
	s.SetWindowSize(1024, 1024)
	s.SetMtu(1200)
	s.SetStreamMode(true)
}

// generated returns n bytes of a xorshift stream.
func generated(n int, seed uint64) []byte {
	b := make([]byte, n)
	x := seed | 1
	for i := range b {
		x ^= x << 13
		x ^= x >> 7
		x ^= x << 17
		b[i] = byte(x)
	}
	return b
}

func fail(format string, args ...interface{}) {
	fmt.Fprintf(os.Stderr, format+"\n", args...)
	os.Exit(1)
}

func exchange(s *kcp.UDPSession, n int) {
	configure(s)
	s.SetDeadline(time.Now().Add(120 * time.Second))
	data := generated(n, 0x9e3779b97f4a7c15)
	werr := make(chan error, 1)
	go func() {
		_, err := s.Write(data)
		werr <- err
	}()
	got := make([]byte, n)
	if _, err := io.ReadFull(s, got); err != nil {
		fail("read: %v", err)
	}
	if err := <-werr; err != nil {
		fail("write: %v", err)
	}
	if _, err := s.Write([]byte{0xAA}); err != nil {
		fail("write done: %v", err)
	}
	done := make([]byte, 1)
	if _, err := io.ReadFull(s, done); err != nil || done[0] != 0xAA {
		fail("read done: %v %v", err, done)
	}
	sent := sha256.Sum256(data)
	recv := sha256.Sum256(got)
	fmt.Printf("SENT %s\nRECV %s\n", hex.EncodeToString(sent[:]), hex.EncodeToString(recv[:]))
	// Our 0xAA may still be unacknowledged; give it time to arrive.
	time.Sleep(1500 * time.Millisecond)
	s.Close()
}

func bulk(n int) {
	l, err := kcp.ListenWithOptions("127.0.0.1:0", nil, 0, 0)
	if err != nil {
		fail("listen: %v", err)
	}
	data := generated(n, 7)
	done := make(chan error, 1)
	go func() {
		s, err := l.AcceptKCP()
		if err != nil {
			done <- err
			return
		}
		configure(s)
		got := make([]byte, n)
		_, err = io.ReadFull(s, got)
		if err == nil {
			_, err = s.Write([]byte{1})
		}
		done <- err
	}()
	s, err := kcp.DialWithOptions(l.Addr().String(), nil, 0, 0)
	if err != nil {
		fail("dial: %v", err)
	}
	configure(s)
	// The clock starts once the dialer is set up, as the other side's does.
	start := time.Now()
	if _, err := s.Write(data); err != nil {
		fail("write: %v", err)
	}
	one := make([]byte, 1)
	if _, err := io.ReadFull(s, one); err != nil {
		fail("read: %v", err)
	}
	if err := <-done; err != nil {
		fail("receiver: %v", err)
	}
	fmt.Printf("ELAPSED_NS %d\n", time.Since(start).Nanoseconds())
}

func main() {
	if len(os.Args) < 3 {
		fail("usage: kcp_peer listen <bytes> | dial <addr> <bytes> | bulk <bytes>")
	}
	switch os.Args[1] {
	case "listen":
		n, _ := strconv.Atoi(os.Args[2])
		l, err := kcp.ListenWithOptions("127.0.0.1:0", nil, 0, 0)
		if err != nil {
			fail("listen: %v", err)
		}
		fmt.Printf("LISTEN %s\n", l.Addr().String())
		os.Stdout.Sync()
		s, err := l.AcceptKCP()
		if err != nil {
			fail("accept: %v", err)
		}
		exchange(s, n)
	case "dial":
		n, _ := strconv.Atoi(os.Args[3])
		s, err := kcp.DialWithOptions(os.Args[2], nil, 0, 0)
		if err != nil {
			fail("dial: %v", err)
		}
		exchange(s, n)
	case "bulk":
		n, _ := strconv.Atoi(os.Args[2])
		bulk(n)
	default:
		fail("unknown mode %s", os.Args[1])
	}
}
