"""How the web views paint, as chosen at start: the GL renderer is probed once and the choice
written to the log in one line. Under Xvfb the renderer is Mesa's software one, so acceleration is
off unless the troubleshooting setting forces it."""

import pytest

from harness import TITLES, wait_until, x_window


@pytest.mark.parametrize("setting,want", [
    (None, "web views: hardware acceleration off (software GL renderer "),
    ("always", "web views: hardware acceleration on (ORVANE_GL_POLICY=always"),
    ("never", "web views: hardware acceleration off (ORVANE_GL_POLICY=never"),
])
def test_the_log_says_which_policy_the_machine_got(launch, fresh_profile, setting, want):
    env = dict(fresh_profile.env)
    env.pop("ORVANE_GL_POLICY", None)
    if setting:
        env["ORVANE_GL_POLICY"] = setting
    prog = launch(fresh_profile, env)
    assert wait_until(lambda: x_window(TITLES["console"], prog.pid), 20), "the console did not open"

    def lines():
        return [line for line in fresh_profile.log_text().splitlines() if "web views: hardware acceleration" in line]

    got = wait_until(lines, 20)
    assert len(got) == 1 and want in got[0], got
