// The engine's renderer: owns the GL thread, drives the native frame loop and queues host events.
package org.engine.lib;

import java.io.File;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;

/**
 * Stand-in for the engine's Android renderer. One thread (the GL thread) asks the native side
 * for a GL surface, calls native init with the surface size, then renders one frame per loop.
 * Everything that must reach the native side (login answers, pause, resume, touches, keys) is queued
 * with {@link #queueEvent} and run on that thread before the next frame, because the native
 * side uses its script runtime from the GL thread only.
 */
public final class EngineRenderer {
  /** What the renderer is asked to do; filled by the host from its command line. */
  public static final class Options {
    public int width = 640;
    public int height = 1110;
    public boolean window = false;
    /** Frames to run; 0 runs until the game ends. */
    public long frames = 0;
    /** Every frame advances the game by exactly 1/60 s, and frames run as fast as possible. */
    public boolean fixedDt = false;
    /** A screenshot every N frames (0: none). */
    public int screenshotEvery = 0;
    /** Also a screenshot on the first frame of every new running scene. */
    public boolean screenshotOnSceneChange = false;
    public File screenshotDir = null;
    public File writableDir = null;
    public File assetDir = null;
    public List<long[]> pauses = new ArrayList<>(); // {pauseFrame, resumeFrame}
    public List<float[]> taps = new ArrayList<>(); // {frame, x, y}
    public List<float[]> drags = new ArrayList<>(); // {frame, x1, y1, x2, y2}
    public List<Long> backKeys = new ArrayList<>(); // frames at which the back key is pressed
    public List<Long> logouts = new ArrayList<>(); // frames at which the SDK logs out
    public List<Long> logins = new ArrayList<>(); // frames at which the SDK logs in by itself
    /** The host's exit path (the SDK's exit), run on the GL thread when the frames run out. */
    public Runnable exitEvent = null;
    /** The host's logout path, run on the GL thread at the frames in {@link #logouts}. */
    public Runnable logoutEvent = null;
    /** The SDK's login, run on the GL thread at the frames in {@link #logins}. */
    public Runnable loginEvent = null;
  }

  private static final double FRAME_SECONDS = 1.0 / 60.0;

  /** Touch actions, numbered as a phone's motion events number them. */
  public static final int ACTION_DOWN = 0;
  public static final int ACTION_UP = 1;
  public static final int ACTION_MOVE = 2;
  public static final int ACTION_CANCEL = 3;

  // What the native window reports (nativePollWindowInput): kind, x, y per event, numbered as
  // engine::graphics::WindowInput::Kind numbers them.
  private static final int WINDOW_PRESS = 1;
  private static final int WINDOW_DRAG = 2;
  private static final int WINDOW_RELEASE = 3;
  private static final int WINDOW_BACK_KEY = 4;
  private static final int WINDOW_RELOAD_KEY = 5;
  private static final int WINDOW_CLOSE = 6;
  private static final int WINDOW_EVENTS_MAX = 64;
  private final int[] windowEvents = new int[WINDOW_EVENTS_MAX * 3];
  private static EngineRenderer current;

  private final Options options;
  private final ArrayDeque<Runnable> events = new ArrayDeque<>();
  private volatile boolean exitRequested = false;
  private Thread glThread;
  private int exitCode = 0;

  public EngineRenderer(Options options) {
    this.options = options;
  }

  /** The renderer that is running, for host calls that arrive from the native side. */
  public static synchronized EngineRenderer current() {
    return current;
  }

  /** Runs {@code event} on the GL thread before the next frame. Callable from any thread. */
  public void queueEvent(Runnable event) {
    synchronized (events) {
      events.add(event);
    }
  }

  /** Ends the frame loop after the frame in progress; the host then shuts down. */
  public void requestExit() {
    exitRequested = true;
  }

  /** Forwards the activity's pause to the engine on the GL thread. */
  public void onPause() {
    queueEvent(() -> {
      paused = true;
      nativeOnPause();
    });
  }

  /** Forwards the activity's resume to the engine on the GL thread. */
  public void onResume() {
    queueEvent(() -> {
      paused = false;
      nativeOnResume();
    });
  }

  private boolean paused = false;

  /**
   * A touch as the phone's view reports it: {@code action} one of the ACTION_ constants,
   * {@code id} the pointer id, (x, y) in surface pixels from the top left. Handed to the native
   * side on the GL thread, in the order the calls were made. Callable from any thread.
   */
  public void onTouchEvent(int action, int id, float x, float y) {
    switch (action) {
      case ACTION_DOWN: queueEvent(() -> nativeTouchesBegin(id, x, y)); break;
      case ACTION_MOVE: queueEvent(() -> nativeTouchesMove(id, x, y)); break;
      case ACTION_UP: queueEvent(() -> nativeTouchesEnd(id, x, y)); break;
      case ACTION_CANCEL: queueEvent(() -> nativeTouchesCancel(id, x, y)); break;
      default: System.err.println("[host] unknown touch action " + action + ", dropped");
    }
  }

  /** The device's back key, handed to the native side on the GL thread. */
  public void onBackPressed() {
    queueEvent(EngineRenderer::nativeKeyBack);
  }

  /**
   * What a window run gets from its window: the mouse becomes touch 0 through the same path as
   * a phone's finger, Escape the back key, F5 a script reload, closing the window the end.
   */
  private void pollWindowInput() {
    int count = nativePollWindowInput(windowEvents);
    for (int i = 0; i < count; i++) {
      int kind = windowEvents[i * 3];
      float x = windowEvents[i * 3 + 1], y = windowEvents[i * 3 + 2];
      switch (kind) {
        case WINDOW_PRESS: onTouchEvent(ACTION_DOWN, 0, x, y); break;
        case WINDOW_DRAG: onTouchEvent(ACTION_MOVE, 0, x, y); break;
        case WINDOW_RELEASE: onTouchEvent(ACTION_UP, 0, x, y); break;
        case WINDOW_BACK_KEY: onBackPressed(); break;
        case WINDOW_RELOAD_KEY: queueEvent(EngineRenderer::nativeReloadScripts); break;
        case WINDOW_CLOSE: requestExit(); break;
        default: break;
      }
    }
  }


  /** Starts the GL thread and waits for it to end; returns the host's exit code. */
  public int runToEnd() throws InterruptedException {
    synchronized (EngineRenderer.class) {
      current = this;
    }
    glThread = new Thread(this::glMain, "GLThread");
    glThread.start();
    glThread.join();
    return exitCode;
  }

  private void glMain() {
    String writable = options.writableDir.getAbsolutePath() + File.separator;
    String assets = options.assetDir.getAbsolutePath() + File.separator;
    if (!nativeSetPaths(writable, assets)) {
      System.err.println("[host] the native side refused the directories");
      exitCode = 1;
      return;
    }
    boolean window = options.window;
    if (window && System.getenv("DISPLAY") == null) {
      System.out.println("[host] no display: rendering headless");
      window = false;
    }
    if (!nativeCreateSurface(options.width, options.height, window)) {
      System.err.println("[host] could not create a GL surface");
      exitCode = 1;
      return;
    }
    nativeInit(options.width, options.height);
    // Script authors in a window run see their changes without a restart; headless runs (the
    // tests, the recorded demo) never reload behind their back.
    if (window) nativeWatchScripts(true);

    long frame = 0;
    long last = System.nanoTime();
    String lastScene = "";
    boolean exitDelivered = false;
    while (true) {
      runEvents();
      if (exitRequested) break;
      if (options.frames > 0 && frame >= options.frames) {
        if (exitDelivered) break;
        // Out of frames: leave the way the channel SDK's exit would, through onExit, and
        // render one more frame so the director can end.
        exitDelivered = true;
        if (options.exitEvent == null) break;
        options.exitEvent.run();
      }
      frame++;
      if (window) pollWindowInput();
      applyScheduledInput(frame);
      double dt;
      if (options.fixedDt) {
        dt = FRAME_SECONDS;
      } else {
        long now = System.nanoTime();
        long wait = last + (long) (FRAME_SECONDS * 1e9) - now;
        if (wait > 0) {
          try {
            Thread.sleep(wait / 1_000_000, (int) (wait % 1_000_000));
          } catch (InterruptedException e) {
            break;
          }
          now = System.nanoTime();
        }
        dt = (now - last) / 1e9;
        last = now;
      }
      if (paused) continue; // a paused activity does not render
      if (!nativeRender((float) dt)) {
        System.out.println("[host] the game ended at frame " + frame);
        break;
      }
      String scene = nativeRunningSceneName();
      boolean sceneChanged = scene != null && !scene.equals(lastScene);
      if (sceneChanged) {
        System.out.println("[host] frame " + frame + ": running scene \"" + scene + "\"");
        lastScene = scene;
      }
      if (options.screenshotDir != null) {
        if (options.screenshotEvery > 0 && frame % options.screenshotEvery == 0) {
          screenshot(String.format("frame-%06d.png", frame));
        }
        if (options.screenshotOnSceneChange && sceneChanged) {
          screenshot(String.format("scene-%06d-%s.png", frame, scene.replaceAll("[^A-Za-z0-9]", "_")));
        }
      }
    }
    nativeDestroySurface();
    synchronized (EngineRenderer.class) {
      current = null;
    }
  }

  private void screenshot(String name) {
    File file = new File(options.screenshotDir, name);
    if (!nativeScreenshot(file.getPath())) {
      System.err.println("[host] screenshot failed: " + file);
    }
  }

  private void applyScheduledInput(long frame) {
    for (long[] p : options.pauses) {
      if (p[0] == frame) onPause();
      if (p[1] == frame) onResume();
    }
    if (options.logoutEvent != null && options.logouts.contains(frame)) {
      queueEvent(options.logoutEvent);
    }
    if (options.loginEvent != null && options.logins.contains(frame)) {
      queueEvent(options.loginEvent);
    }
    for (float[] t : options.taps) {
      if ((long) t[0] == frame) {
        onTouchEvent(ACTION_DOWN, 0, t[1], t[2]);
        onTouchEvent(ACTION_UP, 0, t[1], t[2]);
      }
    }
    for (float[] d : options.drags) {
      if ((long) d[0] == frame) {
        onTouchEvent(ACTION_DOWN, 0, d[1], d[2]);
        onTouchEvent(ACTION_MOVE, 0, (d[1] + d[3]) / 2, (d[2] + d[4]) / 2);
        onTouchEvent(ACTION_UP, 0, d[3], d[4]);
      }
    }
    if (options.backKeys.contains(frame)) onBackPressed();
    runEvents();
  }

  private void runEvents() {
    while (true) {
      Runnable event;
      synchronized (events) {
        event = events.poll();
      }
      if (event == null) return;
      event.run();
    }
  }

  // The native side (libgame.so). All of these run on the GL thread.
  private static native boolean nativeSetPaths(String writableDir, String assetDir);
  private static native boolean nativeCreateSurface(int width, int height, boolean window);
  private native void nativeInit(int width, int height);
  private static native boolean nativeRender(float dt);
  private static native void nativeOnPause();
  private static native void nativeOnResume();
  private static native void nativeTouchesBegin(int id, float x, float y);
  private static native void nativeTouchesMove(int id, float x, float y);
  private static native void nativeTouchesEnd(int id, float x, float y);
  private static native void nativeTouchesCancel(int id, float x, float y);
  private static native void nativeKeyBack();
  private static native void nativeReloadScripts();
  private static native void nativeWatchScripts(boolean on);
  /** Fills {kind, x, y} triples of the window's input since the last call; returns how many. */
  private static native int nativePollWindowInput(int[] events);
  private static native String nativeRunningSceneName();
  private static native boolean nativeScreenshot(String path);
  private static native void nativeDestroySurface();
}
