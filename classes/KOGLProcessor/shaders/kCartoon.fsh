// Cartoon: the luma quantised in steps of 48/256 with the colour kept; a hatch drawn from one
// quadrant of the mask (chosen by five brightness levels, the brightest without hatch) darkens
// the edge-free gray; 35% warm-tinted colour with 65% of that gray, then contrast u_con (not
// below 0) about 0.5 and brightness factor u_bri; opaque.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;
uniform float u_lwidth;
uniform sampler2D s_texMsk1;
uniform float u_con;
uniform float u_bri;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);
const float kLumaStep = 48.0 / 256.0;
const vec3 kTint = vec3(229.0, 170.0, 110.0) / 255.0;

float grayAt(vec2 p)
{
    return dot(texture2D(s_texture, p).rgb, kGrayWeights);
}

// Sobel gradient of the gray picture over the eight neighbours one texel away, times the
// gain u_lwidth: 0 on flat areas, 1 on strong edges.
float edgeMeasure(vec2 p)
{
    vec2 d = vec2(1.0 / u_tx, 1.0 / u_ty);
    float tl = grayAt(p + vec2(-d.x,  d.y));
    float t  = grayAt(p + vec2( 0.0,  d.y));
    float tr = grayAt(p + vec2( d.x,  d.y));
    float l  = grayAt(p + vec2(-d.x,  0.0));
    float r  = grayAt(p + vec2( d.x,  0.0));
    float bl = grayAt(p + vec2(-d.x, -d.y));
    float b  = grayAt(p + vec2( 0.0, -d.y));
    float br = grayAt(p + vec2( d.x, -d.y));
    float dX = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    float dY = (tl + 2.0 * t + tr) - (bl + 2.0 * b + br);
    return clamp((abs(dX) + abs(dY)) * u_lwidth, 0.0, 1.0);
}

void main()
{
    vec3 c = texture2D(s_texture, v_texCoord).rgb;
    float luma = dot(c, kGrayWeights);
    float quantised = floor(luma / kLumaStep + 0.5) * kLumaStep;
    vec3 colour = clamp(c + (quantised - luma), 0.0, 1.0);

    // Levels 0 (darkest) to 3 use the quadrants of the mask, each spread over the whole
    // picture; level 4 has no hatch.
    float level = floor(clamp(luma, 0.0, 0.9999) * 5.0);
    float hatch = 1.0;
    if (level < 4.0) {
        vec2 origin = vec2(mod(level, 2.0), floor(level / 2.0)) * 0.5;
        hatch = dot(texture2D(s_texMsk1, origin + v_texCoord * 0.5).rgb, kGrayWeights);
    }
    float gray = (1.0 - edgeMeasure(v_texCoord)) * hatch;

    vec3 o = 0.35 * colour * kTint + 0.65 * vec3(gray);
    o = 0.5 + (o - 0.5) * (max(u_con, 0.0) + 1.0);
    gl_FragColor = vec4(o * u_bri, 1.0);
}
