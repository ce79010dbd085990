// Replaced by the batch front end.
