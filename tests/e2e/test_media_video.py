"""Video search, Get and preview in the real program, with a stand-in for the video tool and a
loopback HTTPS host serving an HLS stream made by ffmpeg and a video-and-audio pair: search shows
the results, Get shows progress and then the item, the preview plays HLS, and with HLS refused it
plays the fallback pair with the audio following the video."""

import pytest

from fake_video_tool import install
from harness import App, Profile, wait_until
from loopback_media import HttpsFolder, ffmpeg, make_certificate, point_profile
from page_media import MediaPage

VIDEO_ID = "abcDEF12345"


@pytest.fixture(scope="module")
def rig(program, shots, tmp_path_factory):
    work = tmp_path_factory.mktemp("video")
    cert, key = make_certificate(work / "tls")
    served = work / "streams"
    (served / "hls").mkdir(parents=True)
    src = ["-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100"]
    ffmpeg(*src, "-t", "12", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac", "-f", "hls", "-hls_time", "2",
           "-hls_playlist_type", "vod", str(served / "hls" / "index.m3u8"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-t", "12", "-pix_fmt", "yuv420p", "-c:v", "libx264",
           "-movflags", "+faststart", str(served / "video.mp4"))
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100", "-t", "12", "-c:a", "aac", str(served / "audio.m4a"))
    server = HttpsFolder(served, cert, key)
    base = f"https://{server.host}"
    profile = Profile()
    point_profile(profile, {"youtube_thumbnail_host": server.host}, cert=cert)
    install(profile.data, results=[{"id": VIDEO_ID, "title": "Quiet piano", "channel": "Loopback", "duration": 3725}],
            preview={"formats": [{"manifest_url": f"{base}/hls/index.m3u8"}],
                     "requested_formats": [{"vcodec": "avc1", "url": f"{base}/video.mp4"},
                                           {"vcodec": "none", "url": f"{base}/audio.m4a"}]},
            file=served / "video.mp4")
    app = App(program, profile, shots / "webdriver-media-video.log", shots / "console-at-start-media-video.png")
    yield {"app": app, "server": server}
    app.close()
    profile.close()
    server.close()


def playing(app, src_part):
    return app.execute(
        "const v = document.querySelector('[data-testid=preview-video]');"
        "return !!v && v.currentSrc.includes(arguments[0]) && v.currentTime > 0.5", src_part)


def test_search_get_and_the_preview_streams(rig, shots):
    app = rig["app"]
    page = MediaPage(app).open()
    page.source("youtube")
    box = page.by_testid("youtube-query")
    app.execute("arguments[0].focus()", box.ref())
    app.s.keys(*"piano", "Enter")
    assert wait_until(lambda: page.by_testid(f"youtube-result-{VIDEO_ID}") is not None, 15), page.text("youtube-panel")
    assert "Loopback · 1:02:05" in page.text(f"youtube-result-{VIDEO_ID}")
    app.shot("console", shots / "media-search.png")

    page.click(f"youtube-get-{VIDEO_ID}")
    assert wait_until(lambda: page.by_testid(f"youtube-progress-{VIDEO_ID}") is not None, 10)
    assert wait_until(lambda: ["Quiet piano"] == [t for _, t in page.cards()], 20), page.cards()
    assert page.by_testid(f"youtube-progress-{VIDEO_ID}") is None

    page.click(f"youtube-preview-{VIDEO_ID}")
    assert wait_until(lambda: playing(app, "index.m3u8"), 20), (rig["server"].hits, app.execute(
        "const v = document.querySelector('[data-testid=preview-video]'); return v && [v.currentSrc, v.currentTime, v.error && v.error.code]"))
    app.shot("console", shots / "media-preview-hls.png")
    app.s.keys("Escape")
    assert wait_until(lambda: page.by_testid("preview-dialog") is None, 5)

    rig["server"].refuse("/hls/index.m3u8")
    page.click(f"youtube-preview-{VIDEO_ID}")
    assert wait_until(lambda: playing(app, "video.mp4"), 20), app.execute(
        "const v = document.querySelector('[data-testid=preview-video]'); return v && [v.currentSrc, v.currentTime]")
    assert page.by_testid("preview-video").attribute("data-separate-audio") == "yes"
    page.click("preview-sound")
    assert wait_until(lambda: app.execute(
        "const a = document.querySelector('[data-testid=preview-audio]'), v = document.querySelector('[data-testid=preview-video]');"
        "return !!a && !a.paused && Math.abs(a.currentTime - v.currentTime) < 0.6"), 10)
    app.shot("console", shots / "media-preview-pair.png")
    app.s.keys("Escape")
