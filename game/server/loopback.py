"""The demo servers listen on the loopback interface only: this tells whether a host is there."""

import ipaddress
import socket


def is_loopback(host):
    """True when `host` (a name or an address) resolves to a loopback address."""
    try:
        return ipaddress.ip_address(socket.gethostbyname(host)).is_loopback
    except (OSError, ValueError):
        return False
