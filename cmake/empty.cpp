// Placeholder so that a library whose units are not written yet still links.
