#pragma once

// Fills the table of picture file formats, in the order wmf, emf, ico, bmp,
// jpeg, jpg, gif. Called once at program start, before any window exists.
void RegisterPictureFormats();
