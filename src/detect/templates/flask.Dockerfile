FROM python:3.12-slim
WORKDIR /app
COPY requirements.txt* ./
RUN pip install --no-cache-dir -r requirements.txt 2>/dev/null || true
RUN pip install --no-cache-dir gunicorn
COPY . .
EXPOSE {{port}}
CMD ["gunicorn", "--bind", "0.0.0.0:{{port}}", "app:app"]
